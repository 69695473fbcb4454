#pragma once

#include "decoders/base/BaseDecoder.h"
#include "decoders/lumvex/SourceFunction.h"
#include "decoders/lumvex/dshow/ComObject.h"
#include "win/ComPtr.h"

#include <dshow.h>

class CLumvexRenderer;
class CLumvexSource;
class CSourceOutputPin;
class CRendererInputPin;

/// Decodes WMV3 video and MP3 audio through a DirectShow graph of its source filter, the decoders that the machine
/// has installed, and its renderer filter; uncompressed streams pass through. The host's frame callback gets the
/// decoded output within DEC_MSG_INPUT, under the source filter's lock, and pass-through frames without any lock.
///
/// The object initialises COM (single-threaded) on the thread that creates it, and never uninitialises it. It needs
/// the module's filters registered; without them the messages that need the graph fail.
class CLumvex final : public CBaseDecoder
{
public:
    CLumvex();
    /// Stops the graph and unlinks the renderer before taking the graph apart.
    ~CLumvex() override;

    int32_t GetTypeGuid(GUID* guid) override;
    int32_t SetStreams(int32_t mask) override;
    int32_t SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input) override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t Input(const FrameHeader& header, const uint8_t* data) override;

    /// Disconnects every pin of every filter in the graph and removes the filters. E_INVALIDARG for a null or
    /// unreadable graph.
    static HRESULT RemoveAllFilters(IGraphBuilder* graph);

private:
    struct Stream
    {
        int32_t selector;
        bool enabled = false;
        bool throughGraph = true;
        bool connected = false;
        CSourceOutputPin* sourcePin = nullptr;
        CRendererInputPin* rendererPin = nullptr;
    };

    bool HasGraph() const { return m_graph && m_control && m_sourceFunction && m_renderer; }
    /// The graph of the two filters alone, unless a stream is connected.
    void PrepareGraph();
    int32_t ConnectThroughGraph(Stream& stream);
    int32_t TakeFrame(const Stream& stream, const FrameHeader& header, const uint8_t* data);

    const dshow::ModuleReference m_module; ///< the module stays busy while a decoder lives, with or without a graph
    // Released in the reverse order.
    win::ComPtr<IGraphBuilder> m_graph;
    win::ComPtr<IMediaControl> m_control;
    win::ComPtr<IBaseFilter> m_rendererFilter;
    win::ComPtr<IBaseFilter> m_sourceFilter;
    win::ComPtr<ISourceFunction> m_sourceFunction;
    CLumvexRenderer* m_renderer = nullptr; ///< the object behind m_rendererFilter

    Stream m_video{STREAM_VIDEO};
    Stream m_audio{STREAM_AUDIO};
    bool m_keyFrameSeen = false; ///< opens the gate for good
    bool m_running = false;
};
