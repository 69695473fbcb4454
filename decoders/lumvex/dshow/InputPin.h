#pragma once

#include "decoders/lumvex/dshow/BasePin.h"

#include <atomic>

namespace dshow
{

/// An input pin that takes samples through IMemInputPin. It offers a memory allocator of the system's, takes the one
/// that the output pin settles on, and decommits it when the filter stops.
class CBaseInputPin : public CBasePin, public IMemInputPin
{
public:
    CBaseInputPin(CBaseFilter& filter, const wchar_t* name) : CBasePin{filter, name, PINDIR_INPUT} {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CBasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBasePin::Release(); }

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    /// S_FALSE while flushing, VFW_E_WRONG_STATE while the filter is stopped, VFW_E_INVALIDMEDIATYPE for a sample
    /// that changes to a type this pin refuses; else S_OK. Reads the pin state without a lock.
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    HRESULT Inactive() override;

protected:
    void BreakConnect() override;

private:
    std::atomic<bool> m_flushing = false;
    win::ComPtr<IMemAllocator> m_allocator; ///< under the pin lock
};

} // namespace dshow
