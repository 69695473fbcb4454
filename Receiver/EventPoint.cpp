#include "Receiver/EventPoint.h"

#include "Receiver/ComServer.h"

#include <atomic>
#include <new>

namespace
{

class TPointEnumerator final : public IEnumConnectionPoints
{
public:
    TPointEnumerator(IConnectionPointContainer& container, IConnectionPoint& point, ULONG position)
        : m_container{&container}, m_point{point}, m_position{position}
    {
        server::AddReference();
    }
    ~TPointEnumerator() { server::ReleaseReference(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return server::GiveInterface(iid == IID_IUnknown || iid == IID_IEnumConnectionPoints ? this : nullptr, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, IConnectionPoint** points, ULONG* fetched) override
    {
        if (!points || (wanted != 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        if (wanted > 0 && m_position == 0)
        {
            points[given++] = &m_point;
            m_point.AddRef();
            m_position = 1;
        }
        if (fetched)
            *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const bool all = m_position + count <= 1;
        m_position = all ? m_position + count : 1;
        return all ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) TPointEnumerator{*m_container.Get(), m_point, m_position};
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::atomic<ULONG> m_references = 1;
    win::ComPtr<IConnectionPointContainer> m_container;
    IConnectionPoint& m_point; ///< lives in the container
    ULONG m_position;
};

} // namespace

HRESULT TEventPoint::QueryInterface(REFIID iid, void** object)
{
    return server::GiveInterface(iid == IID_IUnknown || iid == IID_IConnectionPoint ? this : nullptr, object);
}

HRESULT TEventPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_events;
    return S_OK;
}

HRESULT TEventPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = &m_owner.Container();
    (*container)->AddRef();
    return S_OK;
}

HRESULT TEventPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    if (m_sink)
        return CONNECT_E_ADVISELIMIT;
    win::ComPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(m_events, reinterpret_cast<void**>(events.GetAddressOf()))) || !events)
        return CONNECT_E_CANNOTCONNECT;
    m_sink = events;
    m_owner.EventSinkChanged(m_sink.Get());
    *cookie = kCookie;
    return S_OK;
}

HRESULT TEventPoint::Unadvise(DWORD cookie)
{
    if (cookie != kCookie || !m_sink)
        return CONNECT_E_NOCONNECTION;
    // The sink may go with the last reference; the owner lets go of it first.
    const win::ComPtr<IDispatch> leaving = std::move(m_sink);
    m_owner.EventSinkChanged(nullptr);
    return S_OK;
}

HRESULT TEventPoint::EnumConnections(IEnumConnections** connections)
{
    if (connections)
        *connections = nullptr;
    return E_NOTIMPL;
}

HRESULT EnumerateOnePoint(IConnectionPointContainer& container, IConnectionPoint& point, IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    *points = new (std::nothrow) TPointEnumerator{container, point, 0};
    return *points ? S_OK : E_OUTOFMEMORY;
}
