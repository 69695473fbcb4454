#pragma once

#include "win/ComPtr.h"

#include <ocidl.h>

/// The connection point of one outgoing dispinterface, for a single sink. It lives inside its container, whose
/// reference count it shares; the container hears of every change of sink.
class TEventPoint final : public IConnectionPoint
{
public:
    class Owner
    {
    public:
        virtual IConnectionPointContainer& Container() = 0;
        /// The new sink as the dispinterface, or null when it went.
        virtual void EventSinkChanged(IDispatch* sink) = 0;

    protected:
        ~Owner() = default;
    };

    TEventPoint(Owner& owner, const IID& events) : m_owner{owner}, m_events{events} {}

    const IID& Events() const { return m_events; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner.Container().AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner.Container().Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    /// A second sink is refused with CONNECT_E_ADVISELIMIT until the first is unadvised.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

    /// Drops the sink without telling the owner, which is going.
    void Disconnect() { m_sink.Reset(); }

private:
    static constexpr DWORD kCookie = 1;

    Owner& m_owner;
    const IID m_events;
    win::ComPtr<IDispatch> m_sink;
};

/// Lists one connection point; the container must live while the list does, and the list holds it.
HRESULT EnumerateOnePoint(IConnectionPointContainer& container, IConnectionPoint& point,
                          IEnumConnectionPoints** points);
