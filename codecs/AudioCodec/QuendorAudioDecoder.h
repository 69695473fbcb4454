#pragma once

// Quendor::AudioDecoder, exported by AudioCodec.dll: one compressed sound frame in, 16-bit PCM at 8000 Hz mono out.
// The object may live in its user's memory (it holds one pointer); its members run the library's code. One object
// belongs to one thread at a time. No member throws.

#include "codecs/quendor/Quendor.h"

namespace Quendor
{

class AudioDecoder
{
public:
    /// Set to ALGORITHM_AUDIO_ALAW; the codec opens at the first decode.
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    ALGORITHM getAlgorithm();
    /// Chooses the codec and forgets the stream. RESULT_BAD_ARGUMENT for a value of no sound codec.
    RESULT init(ALGORITHM algorithm);

    /// The PCM bytes that a payload of this length decodes to; -1 for a negative length.
    int calculateDecodedDataSize(int payloadLength);

    /// Decodes one payload into `pcm`. RESULT_BUFFER_TOO_SMALL, with nothing written, when `capacity` is less than
    /// calculateDecodedDataSize(length). On RESULT_OK `*produced` is the bytes written.
    RESULT decode(const char* payload, int length, char* pcm, int capacity, int* produced);

private:
    struct State;
    State* m_state;
};

} // namespace Quendor
