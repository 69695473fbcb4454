// A stand-in for VideoCodec.dll that decodes nothing and counts its codec objects, so that a test can see how many
// a player holds at once.

#include "codecs/VideoCodec/QuendorVideoDecoder.h"

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<int> g_made{0};
std::atomic<int> g_alive{0};
std::atomic<int> g_mostAlive{0};

} // namespace

namespace Quendor
{

struct VideoDecoder::State
{
    ALGORITHM algorithm = ALGORITHM_VIDEO_H264;
};

VideoDecoder::VideoDecoder() : m_state{new State}
{
    ++g_made;
    const int alive = ++g_alive;
    int most = g_mostAlive;
    while (alive > most && !g_mostAlive.compare_exchange_weak(most, alive))
    {
    }
}

VideoDecoder::~VideoDecoder()
{
    delete m_state;
    --g_alive;
}

RESULT VideoDecoder::init(ALGORITHM algorithm)
{
    m_state->algorithm = algorithm;
    return RESULT_OK;
}

RESULT VideoDecoder::reset()
{
    return RESULT_OK;
}

ALGORITHM VideoDecoder::getAlgorithm()
{
    return m_state->algorithm;
}

int VideoDecoder::calculateDecodedFrameSize(int width, int height, OUTPUT_FORMAT)
{
    return static_cast<int>(LayoutOfYv12(width, height).Size());
}

RESULT VideoDecoder::decode(FRAME_TYPE, ImageInfo*, const char*, int, ImageInfo*, char*, int, int*)
{
    return RESULT_NO_PICTURE;
}

} // namespace Quendor

/// Codec objects made since the library was loaded, and the most that were alive at one time.
extern "C" int CountingVideoCodecMade()
{
    return g_made;
}

extern "C" int CountingVideoCodecMostAlive()
{
    return g_mostAlive;
}
