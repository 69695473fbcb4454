/*
 * Converts blocks of 16-bit sound between sample rates and between mono and stereo with
 * libswresample. Create checks both formats and starts the context; Convert sizes the output
 * buffer from the library's upper bound, converts into it and returns the part that was filled.
 */
#include "codecs/av/Resampler.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace av
{

struct Resampler::State
{
    struct Deleter
    {
        void operator()(SwrContext* context) const { swr_free(&context); }
    };
    std::unique_ptr<SwrContext, Deleter> context;
};

namespace
{

bool IsValid(SoundFormat format)
{
    return format.sampleRate > 0 && format.sampleRate <= 384'000 && (format.channels == 1 || format.channels == 2);
}

} // namespace

std::unique_ptr<Resampler> Resampler::Create(SoundFormat from, SoundFormat to)
{
    if (!IsValid(from) || !IsValid(to))
        return nullptr;
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, from.channels);
    av_channel_layout_default(&out, to.channels);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_S16, to.sampleRate, &in, AV_SAMPLE_FMT_S16, from.sampleRate,
                            0, nullptr) < 0)
        return nullptr;
    auto state = std::make_unique<State>();
    // Owned before swr_init, so that a failed start still frees the context.
    state->context.reset(context);
    if (swr_init(context) < 0)
        return nullptr;
    return std::unique_ptr<Resampler>{new Resampler{std::move(state), from, to}};
}

Resampler::Resampler(std::unique_ptr<State> state, SoundFormat from, SoundFormat to)
    : m_state{std::move(state)}, m_from{from}, m_to{to}
{
}

Resampler::~Resampler() = default;

std::span<const int16_t> Resampler::Convert(std::span<const int16_t> samples)
{
    SwrContext* const context = m_state->context.get();
    // Counts samples per channel: 960 stereo values are 480 frames.
    const int frames = static_cast<int>(samples.size() / size_t(m_from.channels));
    // The bound includes what the filter still holds from earlier blocks, so it can exceed the
    // plain rate ratio.
    const int room = swr_get_out_samples(context, frames);
    if (room <= 0)
        return {};
    m_output.resize(size_t(room) * size_t(m_to.channels));
    auto* out = reinterpret_cast<uint8_t*>(m_output.data());
    const auto* in = reinterpret_cast<const uint8_t*>(samples.data());
    // With no frames the input is null, which makes swr_convert flush the samples it holds back.
    const int made = swr_convert(context, &out, room, frames ? &in : nullptr, frames);
    if (made <= 0)
        return {};
    return std::span<const int16_t>{m_output}.first(size_t(made) * size_t(m_to.channels));
}

} // namespace av
