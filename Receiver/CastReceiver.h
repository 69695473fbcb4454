#pragma once

#include "Receiver/EventPoint.h"
#include "Receiver/ReceiveThread.h"
#include "Receiver/Receiver_h.h"

#include <memory>
#include <string>

/// The receive thread of a CastReceiver: raises OnDataReceived on the sink that was connected when it started.
class TCastClient final : public TReceiveThread
{
public:
    explicit TCastClient(win::ComPtr<IDispatch> events) : m_events{std::move(events)} {}
    ~TCastClient() override { Terminate(); }

private:
    /// Calls the sink on this thread, unmarshalled; it must take calls from here.
    void DataReceived(const uint8_t* data, int32_t size) override;

    const win::ComPtr<IDispatch> m_events;
};

/// The CastReceiver class. Lives in its creator's apartment; its methods come from the creator's thread, its event
/// from the receive thread. Settings changed while started count from the next Start.
class TCastReceiver final : public ICastReceiver,
                            public IConnectionPointContainer,
                            public ISupportErrorInfo,
                            public IProvideClassInfo,
                            private TEventPoint::Owner
{
public:
    static HRESULT Create(REFIID iid, void** object);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

    HRESULT STDMETHODCALLTYPE get_DestIP(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_DestIP(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_DestPort(LONG* value) override;
    HRESULT STDMETHODCALLTYPE put_DestPort(LONG value) override;
    HRESULT STDMETHODCALLTYPE get_LocalIP(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_LocalIP(BSTR value) override;
    /// Restarts the receive thread with the present settings; E_UNEXPECTED with error information when one is
    /// missing. The socket is set up after it returned.
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Zipped(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_Zipped(VARIANT_BOOL value) override;

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;

private:
    TCastReceiver(win::ComPtr<ITypeInfo> interfaceInfo, win::ComPtr<ITypeInfo> classInfo);
    ~TCastReceiver();

    IConnectionPointContainer& Container() override { return *this; }
    void EventSinkChanged(IDispatch* sink) override { m_events = sink; }

    /// Sets the text as the thread's error information and gives E_UNEXPECTED.
    HRESULT Fail(const std::wstring& text) const;

    std::atomic<ULONG> m_references = 1;
    const win::ComPtr<ITypeInfo> m_interfaceInfo;
    const win::ComPtr<ITypeInfo> m_classInfo;
    std::string m_destIp; ///< in the ANSI code page, like the other text
    int32_t m_destPort = 0;
    std::string m_localIp;
    bool m_zipped = false;
    TEventPoint m_eventPoint{*this, DIID_ICastReceiverEvents};
    win::ComPtr<IDispatch> m_events; ///< the connected sink
    std::unique_ptr<TCastClient> m_thread;
};
