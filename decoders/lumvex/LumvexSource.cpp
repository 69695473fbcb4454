/*
 * Feeds the graph with frames pushed in from outside. A stream's type is stored in its output pin
 * first, and the pin then connects with exactly that type and settles its buffer with the
 * allocator. After that, SendFrame copies each frame into a sample of the matching pin and
 * delivers it before returning. A frame must therefore fit the buffer size that was in force when
 * the pin connected.
 */
#include "decoders/lumvex/LumvexSource.h"

#include "decoders/lumvex/Debug.h"
#include "decoders/lumvex/Identifiers.h"

#include <cstring>
#include <new>

CSourceOutputPin::CSourceOutputPin(dshow::CBaseFilter& filter, const wchar_t* name, int32_t bufferSize)
    : CBaseOutputPin{filter, name}, m_bufferSize{bufferSize}
{
}

HRESULT CSourceOutputPin::CheckMediaType(const AM_MEDIA_TYPE& type)
{
    // The lock keeps SetStoredType from replacing the format block during the comparison. The
    // sample size and the two flags for fixed size and temporal compression are not compared.
    const win::Lock lock{PinLock()};
    const win::MediaType& stored = m_storedType;
    const bool same = type.majortype == stored.majortype && type.subtype == stored.subtype &&
                      type.formattype == stored.formattype && type.cbFormat == stored.cbFormat &&
                      (type.cbFormat == 0 || (type.pbFormat && stored.pbFormat &&
                                              std::memcmp(type.pbFormat, stored.pbFormat, type.cbFormat) == 0));
    return same ? S_OK : E_FAIL;
}

bool CSourceOutputPin::SetStoredType(const AM_MEDIA_TYPE& type)
{
    win::MediaType copy{type};
    // A copy whose block size differs from the source's has failed: a 30-byte block must come out
    // as 30 bytes. The type stored before then stays. A null pbFormat counts as size 0, whatever
    // cbFormat says.
    if (copy.cbFormat != (type.pbFormat ? type.cbFormat : 0))
        return false;
    const win::Lock lock{PinLock()};
    m_storedType = std::move(copy);
    return true;
}

HRESULT CSourceOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!IsConnected())
        return E_UNEXPECTED;
    if (!allocator || !request)
        return E_POINTER;
    // With a single buffer, the next frame can get a sample only after downstream has let go of
    // the last one.
    request->cBuffers = 1;
    request->cbBuffer = m_bufferSize;
    ALLOCATOR_PROPERTIES granted{};
    if (const HRESULT hr = allocator->SetProperties(request, &granted); FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked. If 10000000 bytes are
    // requested and 4096 granted, the connection must fail, or later frames would not fit.
    return granted.cBuffers < request->cBuffers || granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

CLumvexSource::CLumvexSource() : CBaseFilter{CLSID_LumvexSource}
{
    try
    {
        m_videoPin = std::make_unique<CVideoOutputPin>(*this);
        m_audioPin = std::make_unique<CAudioOutputPin>(*this);
    }
    catch (const std::bad_alloc&)
    {
    }
}

IBaseFilter* CLumvexSource::Create(IUnknown*, HRESULT* result)
{
    auto* filter = new (std::nothrow) CLumvexSource;
    // A filter that lacks a pin is still returned, together with E_OUTOFMEMORY, so a non-null
    // pointer alone does not mean success.
    const HRESULT hr = !filter ? E_OUTOFMEMORY : filter->m_videoPin && filter->m_audioPin ? S_OK : E_OUTOFMEMORY;
    if (filter && FAILED(hr))
        DebugLine(L"Create source output pin failed\r\n");
    if (result)
        *result = hr;
    return filter;
}

STDMETHODIMP CLumvexSource::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_ISourceFunction)
        return dshow::GiveInterface<ISourceFunction>(this, object);
    // This must be the address of the whole CLumvexSource, because ObjectOf casts it back to that
    // class; the ISourceFunction part lies at another address.
    if (iid == kLumvexSourceObject)
    {
        *object = this;
        return S_OK;
    }
    return CBaseFilter::QueryInterface(iid, object);
}

STDMETHODIMP CLumvexSource::SetVideoType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    return m_videoPin && m_videoPin->SetStoredType(*type) ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CLumvexSource::SetAudioType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    return m_audioPin && m_audioPin->SetStoredType(*type) ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CLumvexSource::SendFrame(const FrameHeader* header, const BYTE* data)
{
    if (!header || !data)
        return E_POINTER;
    // Held until Deliver has returned, so audio and video frames go downstream one at a time.
    const win::Lock lock{FilterLock()};
    const bool video = header->kind == FRAME_KIND_VIDEO;
    if (!video && header->kind != FRAME_KIND_AUDIO)
    {
        DebugLine(L"-------------------------------Err mediatype");
        return S_FALSE;
    }
    CSourceOutputPin* pin = GetPin(video ? 0 : 1);
    if (!pin)
        return E_UNEXPECTED;

    win::ComPtr<IMediaSample> sample;
    if (const HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0); FAILED(hr))
    {
        DebugLine(video ? L"Get video buffer error!" : L"Get audio buffer error!");
        DebugLine(L"hr = %8X\r\n", Hex(hr));
        return hr;
    }
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer)
        return S_FALSE;
    // A frame that does not fit is refused whole: half a frame would only corrupt the decoder's picture.
    if (header->length > static_cast<uint32_t>(std::max(sample->GetSize(), 0L)))
    {
        DebugLine(L"Frame of %u bytes refused: the buffer holds %ld\r\n", header->length, sample->GetSize());
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The check above bounds the length by the sample's size, a long, so the cast to long below
    // cannot wrap.
    std::memcpy(buffer, data, header->length);

    REFERENCE_TIME start = header->time;
    // Without a stop time the sample still counts as timed, and its start can be read downstream.
    sample->SetTime(&start, nullptr);
    sample->SetActualDataLength(static_cast<long>(header->length));
    sample->SetSyncPoint(header->sync != 0);
    // A refusal downstream is logged but not returned, so one frame that a decoder rejects does
    // not look like a failed push.
    if (const HRESULT hr = pin->Deliver(sample.Get()); FAILED(hr))
        DebugLine(L"Deliver Err:%8X\r\n", Hex(hr));
    return S_OK;
}

CSourceOutputPin* CLumvexSource::GetPin(int index)
{
    switch (index)
    {
    case 0:
        return m_videoPin.get();
    case 1:
        return m_audioPin.get();
    default:
        return nullptr;
    }
}
