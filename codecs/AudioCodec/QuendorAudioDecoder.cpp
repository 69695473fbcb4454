#include "codecs/AudioCodec/QuendorAudioDecoder.h"

#include "codecs/av/AudioDecoder.h"
#include "win/NoThrow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace Quendor
{
namespace
{

struct SoundCodec
{
    av::Codec codec;
    int32_t bitsPerSample; ///< of a code; 8 for G.711
};

std::optional<SoundCodec> CodecOf(ALGORITHM algorithm)
{
    switch (algorithm)
    {
    case ALGORITHM_AUDIO_ALAW:
        return SoundCodec{av::Codec::G711ALaw, 8};
    case ALGORITHM_AUDIO_MULAW:
        return SoundCodec{av::Codec::G711MuLaw, 8};
    case ALGORITHM_AUDIO_G726_32:
        return SoundCodec{av::Codec::G726, 4};
    case ALGORITHM_AUDIO_G726_16:
        return SoundCodec{av::Codec::G726, 2};
    }
    return std::nullopt;
}

constexpr int32_t kSampleRate = 8000;
constexpr int kBytesPerSample = 2;

} // namespace

struct AudioDecoder::State
{
    ALGORITHM algorithm = ALGORITHM_AUDIO_ALAW;
    /// Opened at the first decode after init or construction.
    std::unique_ptr<av::AudioDecoder> codec;
};

AudioDecoder::AudioDecoder() : m_state{new (std::nothrow) State} {}

AudioDecoder::~AudioDecoder()
{
    delete m_state;
}

ALGORITHM AudioDecoder::getAlgorithm()
{
    return m_state ? m_state->algorithm : ALGORITHM_AUDIO_ALAW;
}

RESULT AudioDecoder::init(ALGORITHM algorithm)
{
    if (!m_state || !CodecOf(algorithm))
        return RESULT_BAD_ARGUMENT;
    m_state->algorithm = algorithm;
    m_state->codec.reset();
    return RESULT_OK;
}

int AudioDecoder::calculateDecodedDataSize(int payloadLength)
{
    const auto codec = CodecOf(getAlgorithm());
    if (payloadLength < 0 || !codec)
        return -1;
    const int64_t samples = int64_t{payloadLength} * 8 / codec->bitsPerSample;
    return static_cast<int>(std::min<int64_t>(samples * kBytesPerSample, INT32_MAX));
}

RESULT AudioDecoder::decode(const char* payload, int length, char* pcm, int capacity, int* produced)
{
    if (!m_state || !payload || length <= 0 || !pcm || capacity < 0 || !produced)
        return RESULT_BAD_ARGUMENT;
    *produced = 0;
    if (capacity < calculateDecodedDataSize(length))
        return RESULT_BUFFER_TOO_SMALL;
    return win::NoThrow(RESULT_NO_CODEC, [&] {
        State& state = *m_state;
        const SoundCodec codec = *CodecOf(state.algorithm);
        if (!state.codec)
            state.codec = av::AudioDecoder::Create(codec.codec, kSampleRate, 1,
                                                   codec.bitsPerSample == 8 ? 0 : codec.bitsPerSample);
        if (!state.codec)
            return RESULT_NO_CODEC;
        int written = 0;
        const bool decoded = state.codec->Decode(
            {reinterpret_cast<const uint8_t*>(payload), static_cast<size_t>(length)}, [&](const av::Samples& samples) {
                // Mono by construction; a block can only be as long as the payload allows.
                const int bytes = static_cast<int>(
                    std::min<size_t>(samples.frames * kBytesPerSample, static_cast<size_t>(capacity - written)));
                std::memcpy(pcm + written, samples.data, static_cast<size_t>(bytes));
                written += bytes;
            });
        if (!decoded)
            return RESULT_DECODE_FAILED;
        *produced = written;
        return RESULT_OK;
    });
}

} // namespace Quendor
