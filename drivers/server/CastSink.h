#pragma once

#include "Receiver/Receiver_h.h"
#include "drivers/server/ServerProtocol.h"
#include "win/ComPtr.h"

#include <atomic>
#include <string>

/// One CastReceiver of Receiver.dll with this object as its event sink. Each message that it raises is one message of
/// the streaming-server protocol, which goes to the handler as if it had come over TCP. The driver owns the sink:
/// its reference count counts nothing. Made and destroyed on one thread, which it joins to an apartment.
class CCastSink final : public IDispatch
{
public:
    class Handler
    {
    public:
        /// On the receiver's worker thread.
        virtual void OnData(const DriverFrameHeader& header, ByteSpan payload) = 0;

    protected:
        ~Handler() = default;
    };

    /// `localIp` is the interface that this sink's receiver listens on.
    explicit CCastSink(std::string localIp);
    ~CCastSink();
    CCastSink(const CCastSink&) = delete;
    CCastSink& operator=(const CCastSink&) = delete;

    bool HasReceiver() const { return static_cast<bool>(m_receiver); }
    /// Sets the group and port of the announcement, and this sink's own interface.
    void Configure(const Announcement& announcement);
    /// The receiver's result; E_FAIL without a receiver.
    HRESULT Start();
    HRESULT Stop();
    /// Null stops delivery.
    void SetHandler(Handler* handler) { m_handler = handler; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    /// Takes OnDataReceived only, and only a whole message: BufSize must be the header's length and 24.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

private:
    const HRESULT m_apartment; ///< first, so that COM is up for the rest and down after it
    const std::string m_localIp;
    win::ComPtr<ICastReceiver> m_receiver;
    win::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    std::atomic<Handler*> m_handler = nullptr;
};
