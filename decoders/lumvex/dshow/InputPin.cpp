#include "decoders/lumvex/dshow/InputPin.h"

namespace dshow
{

STDMETHODIMP CBaseInputPin::QueryInterface(REFIID iid, void** object)
{
    if (object && iid == IID_IMemInputPin)
        return GiveInterface<IMemInputPin>(this, object);
    return CBasePin::QueryInterface(iid, object);
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    m_flushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    m_flushing = false;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    const win::Lock lock{PinLock()};
    if (!m_allocator)
    {
        if (const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                                reinterpret_cast<void**>(m_allocator.GetAddressOf()));
            FAILED(hr))
            return hr;
    }
    *allocator = win::ComPtr<IMemAllocator>{m_allocator}.Detach();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL)
{
    if (!allocator)
        return E_POINTER;
    const win::Lock lock{PinLock()};
    m_allocator = allocator;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    if (m_flushing)
        return S_FALSE;
    if (Filter().IsStopped())
        return VFW_E_WRONG_STATE;
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed)
    {
        const bool accepted = CheckMediaType(*changed) == S_OK;
        DeleteMediaType(changed);
        if (!accepted)
            return VFW_E_INVALIDMEDIATYPE;
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (*processed = 0; *processed < count; ++*processed)
    {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
    }
    return hr;
}

HRESULT CBaseInputPin::Inactive()
{
    m_flushing = false;
    const win::Lock lock{PinLock()};
    return m_allocator ? m_allocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

void CBaseInputPin::BreakConnect()
{
    if (m_allocator)
        m_allocator->Decommit();
    m_allocator.Reset();
}

} // namespace dshow
