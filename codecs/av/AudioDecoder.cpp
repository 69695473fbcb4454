/*
 * Decodes sound block by block and hands it on as interleaved 16-bit samples, whatever supported
 * format the codec produces. Decode copies the block into a padded packet, sends it, then takes
 * out each frame and converts it sample by sample with SampleAt. The packet, the frame and the
 * sample buffer in State are reused, so the next frame overwrites what the sink was shown.
 */
#include "codecs/av/AudioDecoder.h"

#include "codecs/av/Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace av
{

struct AudioDecoder::State
{
    ContextPointer context;
    PacketPointer packet{av_packet_alloc()};
    FramePointer frame{av_frame_alloc()};
    std::vector<int16_t> interleaved;
};

namespace
{

int16_t FromFloat(float value)
{
    return static_cast<int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// Packed formats hold all channels in data[0], so in stereo the sample at index 3 of channel 1 is
// element 7. Planar formats have one plane per channel, read through extended_data because data
// itself has room for only eight pointers.
int16_t SampleAt(const AVFrame& frame, int channel, int index)
{
    const int channels = frame.ch_layout.nb_channels;
    switch (frame.format)
    {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(frame.data[0])[index * channels + channel];
    case AV_SAMPLE_FMT_S16P:
        return reinterpret_cast<const int16_t*>(frame.extended_data[channel])[index];
    case AV_SAMPLE_FMT_S32:
        // Keeps the upper 16 bits: 0x12345678 becomes 0x1234.
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.data[0])[index * channels + channel] >> 16);
    case AV_SAMPLE_FMT_S32P:
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.extended_data[channel])[index] >> 16);
    case AV_SAMPLE_FMT_FLT:
        return FromFloat(reinterpret_cast<const float*>(frame.data[0])[index * channels + channel]);
    case AV_SAMPLE_FMT_FLTP:
        return FromFloat(reinterpret_cast<const float*>(frame.extended_data[channel])[index]);
    default:
        return 0;
    }
}

// Must list the same formats as SampleAt, where a format without a case comes out as silence.
bool IsSupported(int format)
{
    switch (format)
    {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return true;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Create(Codec codec, int32_t sampleRate, int32_t channels,
                                                   int32_t bitsPerSample)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 8)
        return nullptr;
    auto state = std::make_unique<State>();
    // These must be set before the codec opens, as raw formats such as G.711 carry no header that
    // states them.
    state->context = OpenContext(codec, [&](AVCodecContext& context) {
        context.sample_rate = sampleRate;
        av_channel_layout_default(&context.ch_layout, channels);
        context.bits_per_coded_sample = bitsPerSample;
    });
    // The packet and the frame are allocated by State's initializers, which leave null on failure.
    // Decode relies on this check and does not repeat it.
    if (!state->context || !state->packet || !state->frame)
        return nullptr;
    return std::unique_ptr<AudioDecoder>{new AudioDecoder{std::move(state)}};
}

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : m_state{std::move(state)} {}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::Decode(std::span<const uint8_t> block, const SampleSink& sink)
{
    AVPacket& packet = *m_state->packet;
    // av_new_packet takes an int and adds the padding itself, so the size must leave room for it.
    if (block.empty() || block.size() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(&packet, static_cast<int>(block.size())) < 0)
        return false;
    std::memcpy(packet.data, block.data(), block.size());
    const int result = avcodec_send_packet(m_state->context.get(), &packet);
    // The codec holds its own reference to whatever it still needs, so ours goes whether or not
    // the packet was accepted.
    av_packet_unref(&packet);

    AVFrame& frame = *m_state->frame;
    bool decoded = false;
    while (avcodec_receive_frame(m_state->context.get(), &frame) >= 0)
    {
        const int channels = frame.ch_layout.nb_channels;
        if (IsSupported(frame.format) && channels > 0)
        {
            auto& samples = m_state->interleaved;
            // 160 stereo frames need 320 values here, while the sink is told 160.
            samples.resize(static_cast<size_t>(frame.nb_samples) * channels);
            for (int index = 0; index < frame.nb_samples; ++index)
            {
                for (int channel = 0; channel < channels; ++channel)
                    samples[static_cast<size_t>(index) * channels + channel] = SampleAt(frame, channel, index);
            }
            sink({samples.data(), static_cast<size_t>(frame.nb_samples), channels, frame.sample_rate});
            decoded = true;
        }
        av_frame_unref(&frame);
    }
    // False for a refused packet, and also for an accepted one that gave no frame in a supported
    // format.
    return result >= 0 && decoded;
}

} // namespace av
