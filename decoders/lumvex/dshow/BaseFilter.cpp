/*
 * Gives both filters their shared COM behaviour: identity, state changes, clock, name and pin
 * lookup. The derived class supplies the pins through GetPinCount and GetPin, and the loops here
 * skip a null pin. Pins become active on leaving the stopped state and inactive on returning to
 * it; going between paused and running does not touch them.
 */
#include "decoders/lumvex/dshow/BaseFilter.h"

#include "decoders/lumvex/dshow/BasePin.h"
#include "decoders/lumvex/dshow/Enumerators.h"

#include <cwchar>
#include <new>

namespace dshow
{

STDMETHODIMP CBaseFilter::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The four interfaces form one line of inheritance, so a single IBaseFilter pointer serves
    // them all, and IUnknown gets the same address each time, as COM identity requires.
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
        return GiveInterface<IBaseFilter>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = m_classId;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    const win::Lock lock{m_lock};
    HRESULT result = S_OK;
    if (m_state != State_Stopped)
    {
        for (int index = 0; index < GetPinCount(); ++index)
        {
            CBasePin* pin = GetPin(index);
            if (pin && pin->IsConnected())
            {
                // The first failure is kept as the result, but the remaining pins are still made
                // inactive and the filter ends up stopped.
                if (const HRESULT hr = pin->Inactive(); FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_state = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause()
{
    const win::Lock lock{m_lock};
    if (m_state == State_Stopped)
    {
        for (int index = 0; index < GetPinCount(); ++index)
        {
            CBasePin* pin = GetPin(index);
            if (pin && pin->IsConnected())
            {
                // The first pin that fails ends the loop, and the state stays State_Stopped.
                if (const HRESULT hr = pin->Active(); FAILED(hr))
                    return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start)
{
    const win::Lock lock{m_lock};
    if (m_state == State_Stopped)
    {
        // Pause takes m_lock again on this thread, so the lock must allow nested entry.
        if (const HRESULT hr = Pause(); FAILED(hr))
            return hr;
    }
    m_start = start;
    m_state = State_Running;
    return S_OK;
}

// The timeout is ignored: state changes finish within their own call, so there is no transition to
// wait for.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_state;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock)
{
    const win::Lock lock{m_lock};
    m_clock = clock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    const win::Lock lock{m_lock};
    *clock = win::ComPtr<IReferenceClock>{m_clock}.Detach();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new (std::nothrow) CPinEnumerator{*this};
    return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    for (int index = 0; index < GetPinCount(); ++index)
    {
        // A pin's id is its name, matched exactly: "Video In" finds pin 0 of the renderer.
        if (CBasePin* candidate = GetPin(index); candidate && candidate->Name() == id)
            return GiveInterface<IPin>(candidate, reinterpret_cast<void**>(pin));
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    const win::Lock lock{m_lock};
    *info = {};
    // The structure was zeroed and one character is held back, so a name that is cut short still
    // ends in a null.
    m_name.copy(info->achName, std::size(info->achName) - 1);
    info->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    const win::Lock lock{m_lock};
    // No reference is taken, because the graph holds its filters and a reference back would keep
    // both alive. The graph passes null when the filter leaves.
    m_graph = graph;
    m_name = name ? name : L"";
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

} // namespace dshow
