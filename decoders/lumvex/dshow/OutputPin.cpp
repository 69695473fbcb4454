#include "decoders/lumvex/dshow/OutputPin.h"

namespace dshow
{

HRESULT CBaseOutputPin::Active()
{
    return m_allocator ? m_allocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_allocator ? m_allocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    return m_allocator ? m_allocator->GetBuffer(sample, start, stop, flags) : E_NOINTERFACE;
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    return m_input ? m_input->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::CheckConnect(IPin* peer)
{
    if (const HRESULT hr = CBasePin::CheckConnect(peer); FAILED(hr))
        return hr;
    return peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(m_input.ReleaseAndGetAddressOf()));
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    ALLOCATOR_PROPERTIES request{};
    m_input->GetAllocatorRequirements(&request); // most input pins have none
    if (request.cbAlign == 0)
        request.cbAlign = 1; // allocators refuse alignment 0

    win::ComPtr<IMemAllocator> allocator;
    if (SUCCEEDED(m_input->GetAllocator(&allocator)) && SUCCEEDED(UseAllocator(allocator.Get(), request)))
        return S_OK;
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  reinterpret_cast<void**>(allocator.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = UseAllocator(allocator.Get(), request);
    return hr;
}

HRESULT CBaseOutputPin::UseAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES request)
{
    HRESULT hr = DecideBufferSize(allocator, &request);
    if (SUCCEEDED(hr))
        hr = m_input->NotifyAllocator(allocator, FALSE);
    if (SUCCEEDED(hr))
        m_allocator = allocator;
    return hr;
}

void CBaseOutputPin::BreakConnect()
{
    if (m_allocator)
        m_allocator->Decommit();
    m_allocator.Reset();
    m_input.Reset();
}

} // namespace dshow
