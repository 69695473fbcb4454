#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace av
{

/// The format of interleaved 16-bit sound.
struct SoundFormat
{
    int32_t sampleRate;
    int32_t channels; ///< 1 or 2

    bool operator==(const SoundFormat&) const = default;
};

/// Converts interleaved 16-bit sound from one rate and channel count to another with libswresample, keeping its
/// filter's state from one block to the next. For one thread at a time.
class Resampler
{
public:
    /// Null when libswresample refuses the formats.
    static std::unique_ptr<Resampler> Create(SoundFormat from, SoundFormat to);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    SoundFormat From() const { return m_from; }
    /// The converted samples of `samples` (whole sample frames of the input format), valid until the next call. The
    /// filter holds back a few samples, which come out with the next block.
    std::span<const int16_t> Convert(std::span<const int16_t> samples);

private:
    struct State;
    Resampler(std::unique_ptr<State> state, SoundFormat from, SoundFormat to);

    std::unique_ptr<State> m_state;
    SoundFormat m_from;
    SoundFormat m_to;
    std::vector<int16_t> m_output;
};

} // namespace av
