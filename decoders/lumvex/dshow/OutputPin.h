#pragma once

#include "decoders/lumvex/dshow/BasePin.h"

namespace dshow
{

/// An output pin that delivers samples to an IMemInputPin. Its allocator is agreed as it connects: the input pin's
/// if it offers one, else a memory allocator of the system's; DecideBufferSize sets its properties either way. The
/// allocator is committed while the filter is not stopped.
class CBaseOutputPin : public CBasePin
{
public:
    CBaseOutputPin(CBaseFilter& filter, const wchar_t* name) : CBasePin{filter, name, PINDIR_OUTPUT} {}

    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    HRESULT Active() override;
    HRESULT Inactive() override;

    /// A sample from the agreed allocator; waits while all of its buffers are in use. Fails when the pin is not
    /// connected or the allocator not committed.
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    /// Hands the sample to the connected input pin, on this thread.
    HRESULT Deliver(IMediaSample* sample);

protected:
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    void BreakConnect() override;

private:
    HRESULT UseAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES request);

    // Set while connected; used without the pin lock by the filter's streaming, which the filter orders against
    // connection changes.
    win::ComPtr<IMemInputPin> m_input;
    win::ComPtr<IMemAllocator> m_allocator;
};

} // namespace dshow
