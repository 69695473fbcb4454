#include "decoders/ts/TsDecoder.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr size_t kInputSize = 0x100000;
/// Video goes to the player in pieces of about this size, not one transport packet at a time, so that a large
/// picture does not run out of the player's input slots.
constexpr size_t kVideoPiece = 0x10000;
constexpr int64_t kDefaultPictureDuration = 400'000; // 40 ms
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int32_t kLargestPicture = 8192;
constexpr uint32_t kLargestSample = 4 * kLargestPicture * kLargestPicture;

} // namespace

std::unique_ptr<CPluginBase> CreateDecoder()
{
    return std::make_unique<CTsDecoder>();
}

CTsDecoder::CTsDecoder() : CBaseDecoder{kTsDecoder}, m_input(kInputSize)
{
    m_player.reset(CreateNimbrel(1, 1));
    if (!m_player)
        throw std::runtime_error{"no stream player"};
    void* const player = m_player.get();
    SetPlayMode(player, NB_PLAY_REAL_TIME);
    SetDisplayWnd(player, nullptr);
    InitVideoStream(player, NB_VIDEO_MPEG2);
    InitAudioStream(player, NB_AUDIO_MPEG);
    NBSetVideoDecodeCallback(player, OnVideoDecoded, this);
    NBSetAudioDecodeCallback(player, OnAudioDecoded, this);
    m_videoBytes.reserve(kVideoPiece + kTsPacketSize);
}

CTsDecoder::~CTsDecoder()
{
    NBSetVideoDecodeCallback(m_player.get(), nullptr, nullptr);
    NBSetAudioDecodeCallback(m_player.get(), nullptr, nullptr);
    StopPlayer(m_player.get());
}

int32_t CTsDecoder::SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input)
{
    if (selector == STREAM_AUDIO)
    {
        // Only handed back: the sound blocks carry their own format.
        SetStreamType(STREAM_AUDIO, win::MediaType{input});
    }
    else if (selector == STREAM_VIDEO)
    {
        const auto* video = win::FormatOf<VIDEOINFOHEADER>(&input);
        if (!video)
            return PLUGIN_FAILED;
        auto picture = std::make_shared<Picture>();
        picture->width = video->bmiHeader.biWidth;
        picture->height = std::abs(video->bmiHeader.biHeight);
        picture->duration = video->AvgTimePerFrame > 0 ? video->AvgTimePerFrame : kDefaultPictureDuration;
        if (picture->width <= 0 || picture->height <= 0 || picture->width > kLargestPicture ||
            picture->height > kLargestPicture)
            return PLUGIN_FAILED;
        // Large enough for the YV12 copy and for the length announced with it.
        const uint32_t planes = uint32_t(picture->width) * uint32_t(picture->height) +
                                2 * (uint32_t(picture->width / 2) * uint32_t(picture->height / 2));
        if (input.lSampleSize > kLargestSample)
            return PLUGIN_FAILED;
        picture->sampleSize = input.lSampleSize ? input.lSampleSize : planes;
        picture->buffer.resize(std::max(planes, picture->sampleSize));
        SetStreamType(STREAM_VIDEO, win::MediaType{input});
        m_picture.Set(std::move(picture));
    }
    return PLUGIN_OK;
}

int32_t CTsDecoder::Start()
{
    // The decoding thread must not run while its clock is reset.
    StopPlayer(m_player.get());
    m_fill = 0;
    m_packet = {};
    m_videoBytes.clear();
    m_videoStamps = {};
    m_audioStamps = {};
    m_audioStamp.reset();
    m_audioClock = {};
    {
        const win::Lock lock{m_stampsLock};
        m_pictureStamps.Clear();
    }
    m_audioSeen = false;
    m_videoSeen = false;
    m_videoClock = {};
    StartPlayer(m_player.get());
    return PLUGIN_OK;
}

int32_t CTsDecoder::Stop()
{
    StopPlayer(m_player.get());
    return PLUGIN_OK;
}

int32_t CTsDecoder::Input(const FrameHeader& header, const uint8_t* data)
{
    // Taken in pieces, so that no input is too large for the buffer.
    for (size_t offset = 0; offset < header.length;)
    {
        const size_t piece = std::min<size_t>(header.length - offset, m_input.size() - m_fill);
        std::memcpy(m_input.data() + m_fill, data + offset, piece);
        m_fill += piece;
        offset += piece;
        Parse();
    }
    return PLUGIN_OK;
}

void CTsDecoder::Parse()
{
    size_t cursor = 0;
    for (;;)
    {
        int consumed = 0;
        const int result =
            mpeg2_parse_ts(m_input.data() + cursor, static_cast<int>(m_fill - cursor), &m_packet, &consumed);
        cursor += static_cast<size_t>(std::clamp<int>(consumed, 0, static_cast<int>(m_fill - cursor)));
        if (result != 0)
            break;
        if (m_packet.kind == TS_KIND_VIDEO)
            TakeVideo(m_packet);
        else if (m_packet.kind == TS_KIND_AUDIO)
            TakeAudio(m_packet);
    }
    FlushVideo();
    std::memmove(m_input.data(), m_input.data() + cursor, m_fill - cursor);
    m_fill -= cursor;
}

std::optional<CTsDecoder::Payload> CTsDecoder::ElementaryBytes(const TsPacketInfo& packet, StampUnwrapper& stamps)
{
    if (!packet.unitStart)
        return Payload{{packet.payload, size_t(packet.payloadLength)}, std::nullopt};
    PesInfo pes;
    int header = 0;
    if (mpeg2_parse_pes(packet.payload, packet.payloadLength, &header, &pes) != 0)
        return std::nullopt;
    std::optional<int64_t> stamp;
    if (pes.flags & PES_HAS_PTS)
        stamp = stamps.Unwrap(pes.pts);
    return Payload{{pes.data, size_t(pes.dataLength)}, stamp};
}

void CTsDecoder::TakeVideo(const TsPacketInfo& packet)
{
    const auto payload = ElementaryBytes(packet, m_videoStamps);
    if (!payload)
        return;
    if (payload->stamp)
    {
        const win::Lock lock{m_stampsLock};
        m_pictureStamps.Add(*payload->stamp);
    }
    m_videoBytes.insert(m_videoBytes.end(), payload->bytes.begin(), payload->bytes.end());
    if (m_videoBytes.size() >= kVideoPiece)
        FlushVideo();
}

void CTsDecoder::TakeAudio(const TsPacketInfo& packet)
{
    const auto payload = ElementaryBytes(packet, m_audioStamps);
    if (!payload)
        return;
    if (payload->stamp)
        m_audioStamp = payload->stamp;
    // Decoded at once: the sound blocks of these bytes reach OnAudioDecoded before this returns.
    if (!payload->bytes.empty())
        InputAudio(m_player.get(), payload->bytes.data(), static_cast<int>(payload->bytes.size()));
}

void CTsDecoder::FlushVideo()
{
    if (m_videoBytes.empty())
        return;
    InputVideo(m_player.get(), m_videoBytes.data(), static_cast<int>(m_videoBytes.size()));
    m_videoBytes.clear();
}

void CTsDecoder::OnVideoDecoded(const DecodedFrame* decoded, void* user)
{
    auto& self = *static_cast<CTsDecoder*>(user);
    self.m_videoSeen = true;
    const std::optional<int64_t> stamp = [&] {
        const win::Lock lock{self.m_stampsLock};
        return self.m_pictureStamps.Take();
    }();
    const auto picture = self.m_picture.Get();
    if (!self.m_audioSeen || !decoded || !picture || decoded->width != picture->width ||
        decoded->height != picture->height)
        return;
    const int64_t time = self.m_videoClock.Next(stamp, picture->duration);

    // YV12: the luma plane, then Cr, then Cb, each compact.
    uint8_t* out = picture->buffer.data();
    const auto copyPlane = [&](const uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
        for (int32_t row = 0; row < height; ++row, out += width)
            std::memcpy(out, plane + ptrdiff_t{row} * stride, size_t(width));
    };
    copyPlane(decoded->plane_y, decoded->stride_y, picture->width, picture->height);
    copyPlane(decoded->plane_v, decoded->stride_uv, picture->width / 2, picture->height / 2);
    copyPlane(decoded->plane_u, decoded->stride_uv, picture->width / 2, picture->height / 2);

    const FrameHeader header{.kind = FRAME_KIND_VIDEO, .length = picture->sampleSize, .time = time, .sync = 1};
    self.DeliverFrame(header, picture->buffer.data());
}

void CTsDecoder::OnAudioDecoded(const DecodedAudio* block, void* user)
{
    auto& self = *static_cast<CTsDecoder*>(user);
    self.m_audioSeen = true;
    const std::optional<int64_t> stamp = std::exchange(self.m_audioStamp, std::nullopt);
    if (!self.m_videoSeen || !block || !block->pcm || block->bytes <= 0)
        return;
    const int64_t bytesPerSecond = int64_t{block->rate} * block->channels * (block->bits / 8);
    const int64_t duration = bytesPerSecond > 0 ? block->bytes * kUnitsPerSecond / bytesPerSecond : 0;
    const int64_t time = self.m_audioClock.Next(stamp, duration);
    const FrameHeader header{
        .kind = FRAME_KIND_AUDIO, .length = static_cast<uint32_t>(block->bytes), .time = time, .sync = 1};
    self.DeliverFrame(header, block->pcm);
}
