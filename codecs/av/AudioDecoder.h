#pragma once

#include "codecs/av/Codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace av
{

/// Decoded sound as interleaved 16-bit samples, lent for the callback only.
struct Samples
{
    const int16_t* data;
    size_t frames; ///< samples per channel
    int32_t channels;
    int32_t sampleRate;
};

/// An audio decoder over libavcodec, for one thread at a time. A block that does not decode costs only itself.
class AudioDecoder
{
public:
    using SampleSink = std::function<void(const Samples&)>;

    /// Null when libavcodec has no such decoder or refuses the parameters. `bitsPerSample` is for G.726 (2 to 5).
    static std::unique_ptr<AudioDecoder> Create(Codec codec, int32_t sampleRate, int32_t channels,
                                                int32_t bitsPerSample = 0);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    /// One block of coded sound; what it decodes to goes to `sink` before this returns. False when it did not decode.
    bool Decode(std::span<const uint8_t> block, const SampleSink& sink);

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace av
