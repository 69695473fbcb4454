#include "codecs/AudioCodec/QuendorAudioDecoder.h"

namespace Quendor
{

struct AudioDecoder::State
{
    ALGORITHM algorithm = ALGORITHM_AUDIO_ALAW;
};

AudioDecoder::AudioDecoder() : m_state{nullptr} {}

AudioDecoder::~AudioDecoder() = default;

ALGORITHM AudioDecoder::getAlgorithm()
{
    return ALGORITHM_AUDIO_ALAW;
}

RESULT AudioDecoder::init(ALGORITHM)
{
    return RESULT_NO_CODEC;
}

int AudioDecoder::calculateDecodedDataSize(int)
{
    return -1;
}

RESULT AudioDecoder::decode(const char*, int, char*, int, int*)
{
    return RESULT_NO_CODEC;
}

} // namespace Quendor
