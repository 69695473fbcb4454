#include "decoders/kaer/KaerDecoder.h"

#include "kaer/VaVode.h"

namespace
{

constexpr uint32_t kWavHeaderSize = 44;

} // namespace

std::unique_ptr<CPluginBase> CreateDecoder()
{
    return std::make_unique<CKaerDecoder>();
}

CKaerDecoder::CKaerDecoder() : CBaseDecoder{kKaerDecoder} {}

CKaerDecoder::~CKaerDecoder()
{
    Stop();
}

int32_t CKaerDecoder::SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input)
{
    if (selector == STREAM_AUDIO)
    {
        // The port always gives 8 kHz mono, whatever the input says.
        SetStreamType(STREAM_AUDIO, win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16));
    }
    else if (selector == STREAM_VIDEO)
    {
        const auto* video = win::FormatOf<VIDEOINFOHEADER>(&input);
        if (!video)
            return PLUGIN_FAILED;
        SetStreamType(STREAM_VIDEO, win::MakeVideoType(video->bmiHeader.biWidth, video->bmiHeader.biHeight, 12,
                                                       win::FourCc("YV12"), win::Coding::Raw));
    }
    return PLUGIN_OK;
}

int32_t CKaerDecoder::Start()
{
    Stop();
    const win::Lock lock{m_portLock};
    int32_t port = -1;
    if (AVC_OpenStream(&port) != 0)
        return PLUGIN_FAILED;
    // Held from here, so that Stop closes a port whose start failed half way.
    m_port = port;
    if (AVC_Play(port) != 0 || AVC_PlaySound(port) != 0)
        return PLUGIN_FAILED;
    m_video.Reset();
    m_audio.Reset();
    return PluginResult(AVC_SetCallbackAfterDecode2(port, OnVideoDecoded, OnAudioDecoded, this) == 0);
}

int32_t CKaerDecoder::Stop()
{
    int32_t port;
    {
        const win::Lock lock{m_portLock};
        port = std::exchange(m_port, -1);
    }
    if (port < 0)
        return PLUGIN_FAILED;
    // Without the port lock: clearing the callbacks waits for one that is running, which may itself wait for a host
    // thread that is inside Input. The port stays open, so no other decoder can take it, until it is closed here.
    const bool stopped = AVC_SetCallbackAfterDecode2(port, nullptr, nullptr, nullptr) == 0 &&
                         AVC_StopSound(port) == 0 && AVC_Stop(port) == 0 && AVC_CloseStream(port) == 0;
    return PluginResult(stopped);
}

int32_t CKaerDecoder::Input(const FrameHeader& header, const uint8_t* data)
{
    const win::Lock lock{m_portLock};
    return PluginResult(AVC_InputData(m_port, data, static_cast<int32_t>(header.length)) == 0);
}

void __stdcall CKaerDecoder::OnVideoDecoded(int32_t, const uint8_t* picture, int32_t size, uint32_t, uint32_t time,
                                            void* user)
{
    auto& self = *static_cast<CKaerDecoder*>(user);
    if (const auto stamp = self.m_video.Next(time); stamp && size >= 0)
        self.DeliverFrame({FRAME_KIND_VIDEO, static_cast<uint32_t>(size), *stamp, 1}, picture);
}

void __stdcall CKaerDecoder::OnAudioDecoded(int32_t, const uint8_t* wav, int32_t length, uint32_t time, void* user)
{
    auto& self = *static_cast<CKaerDecoder*>(user);
    if (const auto stamp = self.m_audio.Next(time); stamp && length >= static_cast<int32_t>(kWavHeaderSize))
        self.DeliverFrame({FRAME_KIND_AUDIO, static_cast<uint32_t>(length) - kWavHeaderSize, *stamp, 1},
                          wav + kWavHeaderSize);
}
