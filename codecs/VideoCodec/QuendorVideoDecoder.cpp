#include "codecs/VideoCodec/QuendorVideoDecoder.h"

namespace Quendor
{

struct VideoDecoder::State
{
    ALGORITHM algorithm = ALGORITHM_VIDEO_H264;
};

VideoDecoder::VideoDecoder() : m_state{nullptr} {}

VideoDecoder::~VideoDecoder() = default;

RESULT VideoDecoder::init(ALGORITHM)
{
    return RESULT_NO_CODEC;
}

RESULT VideoDecoder::reset()
{
    return RESULT_NO_CODEC;
}

ALGORITHM VideoDecoder::getAlgorithm()
{
    return ALGORITHM_VIDEO_H264;
}

int VideoDecoder::calculateDecodedFrameSize(int, int, OUTPUT_FORMAT)
{
    return -1;
}

RESULT VideoDecoder::decode(FRAME_TYPE, ImageInfo*, const char*, int, ImageInfo*, char*, int, int*)
{
    return RESULT_NO_CODEC;
}

} // namespace Quendor
