/*
 * Runs compressed audio and video through a DirectShow graph and hands uncompressed frames
 * straight back. Construction creates the graph and both filters and links the renderer to this
 * object; SetMediaType then picks the path of a stream and, for the graph, connects its pins.
 * Input pushes a frame into the source filter on the calling thread, and decoded output returns
 * through the renderer to DeliverFrame. Frames are taken only between Start and Stop, and Start
 * needs a complete graph even when the streams pass through.
 */
#include "decoders/lumvex/Lumvex.h"

#include "decoders/lumvex/Debug.h"
#include "decoders/lumvex/Identifiers.h"
#include "decoders/lumvex/LumvexRenderer.h"
#include "decoders/lumvex/LumvexSource.h"

#include <mmreg.h>

namespace
{

// Both filters must live in this process: ObjectOf turns their answer into a plain pointer, which
// means nothing in another address space.
constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

template <class Interface>
HRESULT CreateObject(const CLSID& classId, const IID& iid, win::ComPtr<Interface>& object)
{
    return CoCreateInstance(classId, nullptr, kInProcess, iid, reinterpret_cast<void**>(object.GetAddressOf()));
}

/// The object of this module behind a filter; null for a filter of some other module.
template <class Object>
Object* ObjectOf(IBaseFilter* filter, const GUID& objectId)
{
    void* object = nullptr;
    // The cast holds because each filter stores its own `this` under its own id, so Object must be
    // the class that belongs to objectId. The pointer is good only while someone holds a reference
    // to the filter.
    return filter && SUCCEEDED(filter->QueryInterface(objectId, &object)) ? static_cast<Object*>(object) : nullptr;
}

/// The buffer that holds one output sample of this type, or 0 when the type gives no sensible size.
int32_t OutputBufferSize(const AM_MEDIA_TYPE& type)
{
    if (const auto* picture = win::FormatOf<VIDEOINFOHEADER>(&type); picture && type.formattype == FORMAT_VideoInfo)
    {
        const BITMAPINFOHEADER& bitmap = picture->bmiHeader;
        return static_cast<int32_t>(win::BitmapSize(bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount));
    }
    if (const auto* wave = win::FormatOf<WAVEFORMATEX>(&type); wave && type.formattype == FORMAT_WaveFormatEx)
    {
        // One second of sound: 2 channels at 44100 Hz with 16 bits give 2 * 44100 * 16 / 8 =
        // 176400 bytes. A result above INT32_MAX yields 0, which leaves the pin's buffer size as
        // it was.
        const int64_t second = int64_t{wave->nChannels} * wave->nSamplesPerSec * wave->wBitsPerSample / 8;
        return second <= INT32_MAX ? static_cast<int32_t>(second) : 0;
    }
    return 0;
}

} // namespace

std::unique_ptr<CPluginBase> CreateDecoder()
{
    return std::make_unique<CLumvex>();
}

CLumvex::CLumvex() : CBaseDecoder{kLumvexDecoder}
{
    CoInitialize(nullptr);
    // Each call stands before `&& complete`, so an earlier failure does not keep the later objects
    // from being created. A failure is only logged here; HasGraph turns away the later messages
    // that need a missing part.
    bool complete = SUCCEEDED(CreateObject(CLSID_FilterGraph, IID_IGraphBuilder, m_graph));
    complete = m_graph && SUCCEEDED(m_graph.As(&m_control)) && complete;
    complete = SUCCEEDED(CreateObject(CLSID_LumvexSource, IID_IBaseFilter, m_sourceFilter)) && complete;
    complete = SUCCEEDED(CreateObject(CLSID_LumvexRenderer, IID_IBaseFilter, m_rendererFilter)) && complete;
    if (m_sourceFilter)
        complete = SUCCEEDED(m_sourceFilter.As(&m_sourceFunction)) && complete;

    auto* source = ObjectOf<CLumvexSource>(m_sourceFilter.Get(), kLumvexSourceObject);
    m_renderer = ObjectOf<CLumvexRenderer>(m_rendererFilter.Get(), kLumvexRendererObject);
    if (source && m_renderer)
    {
        m_renderer->SetDecoder(this);
        // The pins belong to the filters and are kept without a reference; m_sourceFilter and
        // m_rendererFilter keep them alive. A pin may be null, which ConnectThroughGraph checks.
        m_video.sourcePin = source->GetPin(0);
        m_audio.sourcePin = source->GetPin(1);
        m_video.rendererPin = m_renderer->GetPin(0);
        m_audio.rendererPin = m_renderer->GetPin(1);
    }
    else
    {
        complete = false;
        m_renderer = nullptr;
    }
    if (!complete)
        DebugLine(L"FilterGraph Failed!");
}

CLumvex::~CLumvex()
{
    // No sample may reach this object once it is gone.
    if (m_control)
        m_control->Stop();
    // The renderer outlives this object if anyone else still holds the filter; with a null decoder
    // it drops its samples.
    if (m_renderer)
        m_renderer->SetDecoder(nullptr);
    if (m_graph)
        RemoveAllFilters(m_graph.Get());
}

int32_t CLumvex::GetTypeGuid(GUID* guid)
{
    return guid ? CBaseDecoder::GetTypeGuid(guid) : PLUGIN_FAILED;
}

int32_t CLumvex::SetStreams(int32_t mask)
{
    SetStreamMask(mask);
    m_video.enabled = (mask & STREAM_VIDEO) != 0;
    m_audio.enabled = (mask & STREAM_AUDIO) != 0;
    return PLUGIN_OK;
}

int32_t CLumvex::SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input)
{
    if (selector != STREAM_AUDIO && selector != STREAM_VIDEO)
        return PLUGIN_FAILED;
    const bool audio = selector == STREAM_AUDIO;
    Stream& stream = audio ? m_audio : m_video;
    // An audio type switches audio on even if SetStreams left it off. Video has no such rule: its
    // mask bit must be set before its type arrives, or the type is accepted without a connection.
    if (audio)
        stream.enabled = true;
    // ConnectThroughGraph reads this type back and replaces it with the decoded one; a
    // pass-through stream keeps it.
    SetStreamType(selector, win::MediaType{input});

    // Nothing reads a format block that is missing or shorter than its kind. PCM, which passes through, needs no more
    // than a PCMWAVEFORMAT; what may go to the graph, a whole WAVEFORMATEX or VIDEOINFOHEADER.
    const auto* pcm = win::FormatOf<PCMWAVEFORMAT>(&input);
    if (audio && pcm && pcm->wf.wFormatTag == WAVE_FORMAT_PCM)
    {
        stream.throughGraph = false;
        return PLUGIN_OK;
    }
    if (audio ? !win::FormatOf<WAVEFORMATEX>(&input) : !win::FormatOf<VIDEOINFOHEADER>(&input))
        return PLUGIN_FAILED;
    if (!audio && !input.bTemporalCompression && input.bFixedSizeSamples)
    {
        stream.throughGraph = false;
        return PLUGIN_OK;
    }
    // A null subtype switches the stream off: nothing is connected, and TakeFrame then swallows
    // its frames.
    if (input.subtype == GUID_NULL)
        stream.enabled = false;
    else if (input.subtype != (audio ? kMp3Subtype : kWmv3Subtype))
        return PLUGIN_FAILED;

    if (!HasGraph())
        return PLUGIN_FAILED;
    PrepareGraph();
    return stream.enabled ? ConnectThroughGraph(stream) : PLUGIN_OK;
}

void CLumvex::PrepareGraph()
{
    // The streams share one graph, so clearing it for the second would tear down the first. With
    // video connected, an audio type only adds its own chain.
    if (m_video.connected || m_audio.connected)
        return;
    RemoveAllFilters(m_graph.Get());
    if (FAILED(m_graph->AddFilter(m_sourceFilter.Get(), L"Lumvex Source")))
        DebugLine(L"AddFilter failed\r\n");
    if (FAILED(m_graph->AddFilter(m_rendererFilter.Get(), L"Lumvex Renderer")))
        DebugLine(L"AddFilter failed\r\n");
}

int32_t CLumvex::ConnectThroughGraph(Stream& stream)
{
    const bool audio = stream.selector == STREAM_AUDIO;
    if (!stream.sourcePin || !stream.rendererPin)
        return PLUGIN_FAILED;
    const win::MediaType input = StreamType(stream.selector);
    // The type must be stored before Connect, since the source pin offers and accepts nothing
    // else. Connect may then insert installed decoders between the two pins.
    const HRESULT typeSet = audio ? m_sourceFunction->SetAudioType(&input) : m_sourceFunction->SetVideoType(&input);
    const HRESULT hr = FAILED(typeSet) ? typeSet : m_graph->Connect(stream.sourcePin, stream.rendererPin);
    if (FAILED(hr))
    {
        if (audio)
            DebugLine(L"Audio pins connect failed:%8X", Hex(hr));
        else
            DebugLine(L"Video pins connect failed!\r\n");
        return PLUGIN_FAILED;
    }
    stream.connected = true;

    win::MediaType output;
    // The renderer pin offers the type of its connection, so entry 0 is what the last filter
    // before it delivers.
    stream.rendererPin->GetMediaType(0, &output);
    // The pin has agreed its allocator already: the size serves its next connection.
    if (const int32_t size = OutputBufferSize(output); size > 0)
        stream.sourcePin->SetBufferSize(size);
    SetStreamType(stream.selector, std::move(output));
    return PLUGIN_OK;
}

int32_t CLumvex::Start()
{
    // Run can also succeed with S_FALSE while filters are still changing state; only S_OK counts
    // as started here.
    if (!HasGraph() || m_control->Run() != S_OK)
        return PLUGIN_FAILED;
    m_running = true;
    return PLUGIN_OK;
}

int32_t CLumvex::Stop()
{
    // Cleared before the graph is looked at, so Input refuses frames from here on even when Stop
    // itself fails.
    m_running = false;
    if (!HasGraph())
        return PLUGIN_FAILED;
    if (const HRESULT hr = m_control->Stop(); FAILED(hr))
        DebugLine(L"hr = %8X\r\n", Hex(hr));
    // The pins stay connected until the next media type rebuilds the graph.
    m_video.connected = false;
    m_audio.connected = false;
    return PLUGIN_OK;
}

int32_t CLumvex::Input(const FrameHeader& header, const uint8_t* data)
{
    if (!m_running)
        return PLUGIN_FAILED;
    // With video enabled, an audio frame or a video frame with sync 0 that comes first is refused;
    // a video frame with sync 1 sets the flag and is itself let through.
    if (header.kind == FRAME_KIND_VIDEO && header.sync != 0)
        m_keyFrameSeen = true;
    // Until video has started with a key frame, audio waits too.
    if (m_video.enabled && !m_keyFrameSeen)
        return PLUGIN_FAILED;
    switch (header.kind)
    {
    case FRAME_KIND_AUDIO:
        return TakeFrame(m_audio, header, data);
    case FRAME_KIND_VIDEO:
        return TakeFrame(m_video, header, data);
    default:
        return PLUGIN_FAILED;
    }
}

int32_t CLumvex::TakeFrame(const Stream& stream, const FrameHeader& header, const uint8_t* data)
{
    // Frames of a disabled stream are dropped but reported as taken, so the host does not see an
    // error for them.
    if (!stream.enabled)
        return PLUGIN_OK;
    if (!stream.throughGraph)
    {
        DeliverFrame(header, data);
        return PLUGIN_OK;
    }
    // SendFrame copies the data, so the host's buffer is needed only during this call. Success
    // means that the frame went downstream, not that it was decoded.
    return PluginResult(m_sourceFunction->SendFrame(&header, data) == S_OK);
}

HRESULT CLumvex::RemoveAllFilters(IGraphBuilder* graph)
{
    if (!graph || IsBadReadPtr(graph, sizeof(void*)))
        return E_INVALIDARG;
    win::ComPtr<IEnumFilters> filters;
    if (const HRESULT hr = graph->EnumFilters(&filters); FAILED(hr))
        return hr;
    // A run that failed half-way leaves some filters paused, and their pins would not disconnect. Only those are
    // stopped: some decoders do not survive a second Stop.
    for (win::ComPtr<IBaseFilter> filter; filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK;)
    {
        FILTER_STATE state = State_Running;
        if (FAILED(filter->GetState(0, &state)) || state != State_Stopped)
            filter->Stop();
    }
    for (win::ComPtr<IBaseFilter> previous;;)
    {
        // Removing a filter puts the enumerator out of step with the graph, so each round resets
        // it and takes the first filter left. With three filters, the fourth round finds none and
        // returns S_OK.
        filters->Reset();
        win::ComPtr<IBaseFilter> filter;
        if (filters->Next(1, &filter, nullptr) != S_OK)
            return S_OK;
        // A filter that the graph failed to remove would come back for ever.
        if (filter.Get() == previous.Get())
            return E_FAIL;
        win::ComPtr<IEnumPins> pins;
        if (SUCCEEDED(filter->EnumPins(&pins)))
        {
            for (win::ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;)
            {
                // Disconnect releases one end only, so both pins need a call. The peer comes
                // first, because the pin no longer knows it once it is disconnected itself.
                if (win::ComPtr<IPin> peer; SUCCEEDED(pin->ConnectedTo(&peer)))
                    graph->Disconnect(peer.Get());
                graph->Disconnect(pin.Get());
            }
        }
        if (FAILED(graph->RemoveFilter(filter.Get())))
            return E_FAIL;
        // Holding the reference keeps the old address from being reused, so equal pointers above
        // do mean the same filter.
        previous = std::move(filter);
    }
}
