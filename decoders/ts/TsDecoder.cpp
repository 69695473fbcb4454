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
/// Far more than an MPEG-2 picture of 720 x 576 takes at the highest rate the decoder is fed.
constexpr size_t kLargestVideoPes = 8 << 20;
/// Sound frames that the MPEG audio decoder may hold back: one, until the next confirms it.
constexpr size_t kHeldBackFrames = 1;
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
        // Sound is delivered as 16-bit PCM of the type's rate and channels; a type that says no such thing leaves
        // it as the stream has it.
        const auto* wave = win::FormatOf<WAVEFORMATEX>(&input);
        m_soundFormat.reset();
        if (wave && wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample == 16 &&
            (wave->nChannels == 1 || wave->nChannels == 2) && wave->nSamplesPerSec > 0)
            m_soundFormat = av::SoundFormat{int32_t(wave->nSamplesPerSec), int32_t(wave->nChannels)};
        m_resampler.reset();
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
    m_streams = 0;
    ForgetStreams();
    m_audioClock = {};
    m_audioSeen = false;
    m_videoSeen = false;
    m_videoRebase = false;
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
        if (m_packet.streams != m_streams)
        {
            if (m_streams != 0)
                StartOver();
            m_streams = m_packet.streams;
        }
        if (m_packet.kind != TS_KIND_VIDEO && m_packet.kind != TS_KIND_AUDIO)
            continue;
        // The network's repeats of a datagram: the packet is what was taken already.
        const std::span<const uint8_t> bytes{m_input.data() + cursor - kTsPacketSize, size_t{kTsPacketSize}};
        if (m_repeats.Repeats(m_packet.kind == TS_KIND_VIDEO ? PacketRepeats::kVideo : PacketRepeats::kAudio, bytes))
            continue;
        if (m_packet.kind == TS_KIND_VIDEO)
            TakeVideo(m_packet);
        else
            TakeAudio(m_packet);
    }
    std::memmove(m_input.data(), m_input.data() + cursor, m_fill - cursor);
    m_fill -= cursor;
}

void CTsDecoder::ForgetStreams()
{
    m_repeats.Clear();
    m_inVideoPes = false;
    m_videoPes.clear();
    m_outlook = {};
    m_videoStamps = {};
    m_audioStamps = {};
    m_inAudioPes = false;
    m_audioFrames.Clear();
    m_audioFrameStamps.clear();
    m_resampler.reset();
    const win::Lock lock{m_stampsLock};
    m_pictureStamps.Clear();
}

void CTsDecoder::StartOver()
{
    // Stopping resets both of the player's decoders and drops the video it holds.
    StopPlayer(m_player.get());
    ForgetStreams();
    m_audioClock.Rebase();
    m_videoRebase = true;
    StartPlayer(m_player.get());
}

std::optional<CTsDecoder::PesStart> CTsDecoder::ReadPesStart(const TsPacketInfo& packet, StampUnwrapper& stamps)
{
    PesInfo pes;
    int header = 0;
    if (mpeg2_parse_pes(packet.payload, packet.payloadLength, &header, &pes) != 0)
        return std::nullopt;
    PesStart start{.bytes = {pes.data, size_t(pes.dataLength)}};
    if (pes.flags & PES_HAS_PTS)
        start.stamp = stamps.Unwrap(pes.pts);
    if (pes.packetLength > pes.headerLength - 6)
        start.length = size_t(pes.packetLength - (pes.headerLength - 6));
    return start;
}

void CTsDecoder::TakeVideo(const TsPacketInfo& packet)
{
    const bool lost = packet.tables & TS_LOST_BEFORE;
    if (lost || packet.unitStart)
    {
        // A PES packet that lost its end is not fed; one that ends here is whole.
        if (!lost && m_inVideoPes)
            FinishVideoPes();
        m_inVideoPes = false;
        m_videoPes.clear();
    }
    if (packet.unitStart)
    {
        const auto start = ReadPesStart(packet, m_videoStamps);
        if (!start)
            return;
        m_inVideoPes = true;
        m_videoPesStamp = start->stamp;
        m_videoPesLength = start->length;
        m_videoPes.assign(start->bytes.begin(), start->bytes.end());
    }
    else if (m_inVideoPes && m_videoPes.size() + size_t(packet.payloadLength) <= kLargestVideoPes)
    {
        m_videoPes.insert(m_videoPes.end(), packet.payload, packet.payload + packet.payloadLength);
    }
    else if (m_inVideoPes)
    {
        // No picture is this large: the stream is damaged, and what it holds is not fed.
        m_inVideoPes = false;
        m_videoPes.clear();
        return;
    }
    else
    {
        return;
    }
    // Fed as soon as it is known to be whole: by its length, or because the stream ends with it.
    constexpr uint8_t kSequenceEnd[] = {0, 0, 1, 0xB7};
    const bool ended = m_videoPes.size() >= 4 && std::equal(m_videoPes.end() - 4, m_videoPes.end(), kSequenceEnd);
    if ((m_videoPesLength != 0 && m_videoPes.size() >= m_videoPesLength) || ended)
    {
        FinishVideoPes();
        m_inVideoPes = false;
        m_videoPes.clear();
    }
}

void CTsDecoder::FinishVideoPes()
{
    if (m_videoPesLength != 0 && m_videoPes.size() > m_videoPesLength)
        m_videoPes.resize(m_videoPesLength);
    bool ended = false;
    const auto pictures = m_outlook.TakeIn(m_videoPes, ended);
    bool added = false;
    {
        const win::Lock lock{m_stampsLock};
        // The stamp is the first picture's; others that begin in the same packet have none.
        for (size_t index = 0; index < pictures.size(); ++index)
        {
            if (pictures[index].comesOut)
            {
                m_pictureStamps.Add(index == 0 ? m_videoPesStamp : std::nullopt, pictures[index].reference);
                added = true;
            }
        }
        if (ended)
            m_pictureStamps.EndSequence();
    }
    for (size_t at = 0; at < m_videoPes.size(); at += kVideoPiece)
    {
        const size_t piece = std::min(kVideoPiece, m_videoPes.size() - at);
        if (InputVideo(m_player.get(), m_videoPes.data() + at, static_cast<int>(piece)) != NB_OK)
        {
            // The player is too far behind: a picture that it did not take at all never comes out.
            if (at == 0 && added && pictures.size() == 1 && !ended)
            {
                const win::Lock lock{m_stampsLock};
                m_pictureStamps.Undo();
            }
            break;
        }
    }
}

std::vector<CTsDecoder::PictureOutlook::Picture> CTsDecoder::PictureOutlook::TakeIn(std::span<const uint8_t> bytes,
                                                                                    bool& ended)
{
    std::vector<Picture> pictures;
    ended = false;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
    {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1)
            continue;
        const uint8_t code = bytes[at + 3];
        if (code == 0xB3) // sequence header
        {
            sequence = true;
        }
        else if (code == 0xB7) // sequence end
        {
            ended = true;
        }
        else if (code == 0xB8 && at + 8 <= bytes.size()) // group of pictures
        {
            closedGroup = bytes[at + 7] & 0x40;
        }
        else if (code == 0x00 && at + 6 <= bytes.size()) // picture
        {
            const int type = bytes[at + 5] >> 3 & 7;
            const bool reference = type == 1 || type == 2;
            bool comesOut = sequence && (reference || type == 3);
            if (type == 3)
                comesOut = comesOut && (closedGroup || references >= 2);
            else if (comesOut)
                ++references;
            pictures.push_back({comesOut, reference});
        }
    }
    return pictures;
}

void CTsDecoder::TakeAudio(const TsPacketInfo& packet)
{
    if (packet.tables & TS_LOST_BEFORE)
    {
        m_audioFrames.Lose();
        m_inAudioPes = false;
    }
    if (packet.unitStart)
    {
        const auto start = ReadPesStart(packet, m_audioStamps);
        m_inAudioPes = start.has_value();
        if (!start)
            return;
        m_audioFrames.Add(start->bytes, start->stamp);
    }
    else if (m_inAudioPes)
    {
        m_audioFrames.Add({packet.payload, size_t(packet.payloadLength)}, std::nullopt);
    }
    // Whole frames one at a time. The block of each reaches OnAudioDecoded within InputAudio, but for the first
    // after a start, which the decoder holds back until the next frame confirms it.
    while (const auto frame = m_audioFrames.Next())
    {
        m_audioFrameStamps.push_back(frame->stamp);
        InputAudio(m_player.get(), frame->bytes.data(), static_cast<int>(frame->bytes.size()));
        while (m_audioFrameStamps.size() > kHeldBackFrames)
            m_audioFrameStamps.pop_front();
    }
}

void CTsDecoder::OnVideoDecoded(const DecodedFrame* decoded, void* user)
{
    auto& self = *static_cast<CTsDecoder*>(user);
    self.m_videoSeen = true;
    if (self.m_videoRebase.exchange(false))
        self.m_videoClock.Rebase();
    const PictureStamps::Out taken = [&] {
        const win::Lock lock{self.m_stampsLock};
        return self.m_pictureStamps.Take();
    }();
    const std::optional<int64_t> stamp = taken.stamp;
    const auto picture = self.m_picture.Get();
    if (!decoded || !picture || decoded->width != picture->width || decoded->height != picture->height)
        return;
    if (!self.m_audioSeen)
    {
        self.m_videoClock.Pass(stamp, picture->duration);
        return;
    }
    // A picture that comes out after those that follow it is not shown, and does not move the clock.
    if (taken.late)
        return;
    const std::optional<int64_t> time = self.m_videoClock.Next(stamp, picture->duration);
    if (!time)
        return;

    // YV12: the luma plane, then Cr, then Cb, each compact.
    uint8_t* out = picture->buffer.data();
    const auto copyPlane = [&](const uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
        for (int32_t row = 0; row < height; ++row, out += width)
            std::memcpy(out, plane + ptrdiff_t{row} * stride, size_t(width));
    };
    copyPlane(decoded->plane_y, decoded->stride_y, picture->width, picture->height);
    copyPlane(decoded->plane_v, decoded->stride_uv, picture->width / 2, picture->height / 2);
    copyPlane(decoded->plane_u, decoded->stride_uv, picture->width / 2, picture->height / 2);

    const FrameHeader header{.kind = FRAME_KIND_VIDEO, .length = picture->sampleSize, .time = *time, .sync = 1};
    self.DeliverFrame(header, picture->buffer.data());
}

std::span<const uint8_t> CTsDecoder::Convert(const DecodedAudio& block)
{
    const std::span<const uint8_t> pcm{block.pcm, size_t(block.bytes)};
    const av::SoundFormat from{block.rate, block.channels};
    if (!m_soundFormat || block.bits != 16 || from == *m_soundFormat)
        return pcm;
    if (!m_resampler || m_resampler->From() != from)
        m_resampler = av::Resampler::Create(from, *m_soundFormat);
    if (!m_resampler)
        return {};
    const auto samples = m_resampler->Convert({reinterpret_cast<const int16_t*>(pcm.data()), pcm.size() / 2});
    return {reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()};
}

void CTsDecoder::OnAudioDecoded(const DecodedAudio* block, void* user)
{
    auto& self = *static_cast<CTsDecoder*>(user);
    self.m_audioSeen = true;
    std::optional<int64_t> stamp;
    if (!self.m_audioFrameStamps.empty())
    {
        stamp = self.m_audioFrameStamps.front();
        self.m_audioFrameStamps.pop_front();
    }
    if (!block || !block->pcm || block->bytes <= 0)
        return;
    const int64_t bytesPerSecond = int64_t{block->rate} * block->channels * (block->bits / 8);
    const int64_t duration = bytesPerSecond > 0 ? block->bytes * kUnitsPerSecond / bytesPerSecond : 0;
    if (!self.m_videoSeen)
    {
        self.m_audioClock.Pass(stamp, duration);
        return;
    }
    const std::optional<int64_t> time = self.m_audioClock.Next(stamp, duration);
    if (!time)
        return;
    const std::span<const uint8_t> pcm = self.Convert(*block);
    if (pcm.empty())
        return;
    const FrameHeader header{
        .kind = FRAME_KIND_AUDIO, .length = static_cast<uint32_t>(pcm.size()), .time = *time, .sync = 1};
    self.DeliverFrame(header, pcm.data());
}
