#pragma once

#include "decoders/lumvex/dshow/InputPin.h"

#include <atomic>
#include <memory>

class CBaseDecoder;
class CLumvexRenderer;

/// An input pin of the renderer: it hands every sample that it receives to the renderer's decoder, on the
/// delivering thread, and offers the type of its connection.
class CRendererInputPin : public dshow::CBaseInputPin
{
public:
    CRendererInputPin(CLumvexRenderer& renderer, const wchar_t* name, int32_t frameKind);

    /// The base pin's result; the sample goes to the decoder whatever that was.
    STDMETHODIMP Receive(IMediaSample* sample) override;

protected:
    const win::MediaType& OfferedType() const override { return ConnectionType(); }

private:
    CLumvexRenderer& m_renderer;
    const int32_t m_frameKind;
};

/// "Video In": RGB24 pictures in a VIDEOINFOHEADER, of one plane, uncompressed and of fixed size.
class CVideoInputPin : public CRendererInputPin
{
public:
    explicit CVideoInputPin(CLumvexRenderer& renderer);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
};

/// "Audio In": any PCM.
class CAudioInputPin : public CRendererInputPin
{
public:
    explicit CAudioInputPin(CLumvexRenderer& renderer);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
};

/// The end of the decoder's graph: it keeps no queue, waits for no presentation time and offers no clock. Pin 0 takes
/// video, pin 1 audio.
class CLumvexRenderer : public dshow::CBaseFilter
{
public:
    /// For the class factory.
    static IBaseFilter* Create(IUnknown* outer, HRESULT* result);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 2; }
    CRendererInputPin* GetPin(int index) override;

    /// The decoder whose frame callback gets the samples, or null to drop them. The decoder clears it before it goes.
    void SetDecoder(CBaseDecoder* decoder) { m_decoder = decoder; }
    CBaseDecoder* Decoder() const { return m_decoder; }

private:
    CLumvexRenderer();

    std::unique_ptr<CVideoInputPin> m_videoPin;
    std::unique_ptr<CAudioInputPin> m_audioPin;
    std::atomic<CBaseDecoder*> m_decoder = nullptr;
};
