/*
 * Ends the graph by turning each received media sample into a frame for the linked decoder. The
 * input pins decide through CheckMediaType what may arrive, RGB24 pictures or PCM sound, and so
 * what the filters before them must produce. Receive then passes the sample's data on within the
 * call, without a copy or a queue. The link to the decoder is set from outside, through the object
 * address that QueryInterface gives out.
 */
#include "decoders/lumvex/LumvexRenderer.h"

#include "decoders/base/BaseDecoder.h"
#include "decoders/lumvex/Debug.h"
#include "decoders/lumvex/Identifiers.h"

#include <new>

CRendererInputPin::CRendererInputPin(CLumvexRenderer& renderer, const wchar_t* name, int32_t frameKind)
    : CBaseInputPin{renderer, name}, m_renderer{renderer}, m_frameKind{frameKind}
{
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* sample)
{
    const HRESULT result = CBaseInputPin::Receive(sample);
    if (!sample)
        return result;
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample with a start but no stop time answers with a success code, so its start is kept.
    // The stop time is not passed on.
    if (FAILED(sample->GetTime(&start, &stop)))
        start = 0; // the sample has no time
    // The atomic link is loaded once, so the test and the call below use the same pointer.
    if (CBaseDecoder* decoder = m_renderer.Decoder(); decoder && SUCCEEDED(sample->GetPointer(&data)))
    {
        // A negative length becomes 0; cast directly, -1 would turn into 4294967295. The data
        // stays in the sample's buffer, so the receiver may use it only during the call.
        const FrameHeader header{m_frameKind, static_cast<uint32_t>(std::max(sample->GetActualDataLength(), 0L)), start,
                                 1};
        decoder->DeliverFrame(header, data);
    }
    return result;
}

CVideoInputPin::CVideoInputPin(CLumvexRenderer& renderer) : CRendererInputPin{renderer, L"Video In", FRAME_KIND_VIDEO}
{
}

HRESULT CVideoInputPin::CheckMediaType(const AM_MEDIA_TYPE& type)
{
    // Refusal is S_FALSE, which SUCCEEDED would take for a yes; callers must compare with S_OK.
    if (type.formattype != FORMAT_VideoInfo || type.subtype != MEDIASUBTYPE_RGB24)
        return S_FALSE;
    const auto* format = win::FormatOf<VIDEOINFOHEADER>(&type);
    if (!format)
        return S_FALSE;
    if (type.bTemporalCompression || !type.bFixedSizeSamples || format->bmiHeader.biPlanes != 1)
    {
        DebugLine(L"bTemporalCompression:%d\r\n bFixedSizeSamples:%d\r\n biPlanes:%d\r\n Subtype:%8X",
                  type.bTemporalCompression, type.bFixedSizeSamples, format->bmiHeader.biPlanes,
                  static_cast<unsigned>(format->bmiHeader.biCompression));
        return S_FALSE;
    }
    return S_OK;
}

CAudioInputPin::CAudioInputPin(CLumvexRenderer& renderer) : CRendererInputPin{renderer, L"Audio In", FRAME_KIND_AUDIO}
{
}

HRESULT CAudioInputPin::CheckMediaType(const AM_MEDIA_TYPE& type)
{
    return type.subtype == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
}

CLumvexRenderer::CLumvexRenderer() : CBaseFilter{CLSID_LumvexRenderer}
{
    // A pin that cannot be made is missing; the connection of its stream then fails.
    try
    {
        m_videoPin = std::make_unique<CVideoInputPin>(*this);
    }
    catch (const std::bad_alloc&)
    {
    }
    // A separate try, so that a failed video pin does not cost the audio pin as well.
    try
    {
        m_audioPin = std::make_unique<CAudioInputPin>(*this);
    }
    catch (const std::bad_alloc&)
    {
    }
}

IBaseFilter* CLumvexRenderer::Create(IUnknown*, HRESULT* result)
{
    auto* filter = new (std::nothrow) CLumvexRenderer;
    // A missing pin still counts as success here, unlike in CLumvexSource::Create.
    if (result)
        *result = filter ? S_OK : E_OUTOFMEMORY;
    return filter;
}

STDMETHODIMP CLumvexRenderer::QueryInterface(REFIID iid, void** object)
{
    if (object && iid == kLumvexRendererObject)
    {
        *object = this;
        return S_OK;
    }
    return CBaseFilter::QueryInterface(iid, object);
}

CRendererInputPin* CLumvexRenderer::GetPin(int index)
{
    // The indices must match those that CLumvex asks for. GetPinCount stays 2 even when a pin is
    // missing, so callers have to check for null.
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
