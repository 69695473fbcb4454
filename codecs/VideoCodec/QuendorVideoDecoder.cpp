/*
 * Decodes one compressed picture per call through av::VideoDecoder and writes it to the caller's
 * buffer as compact YV12. init records the algorithm and drops the old codec, and the next decode
 * opens a new one. The picture callback, which runs while the codec decodes, sets the result that
 * decode returns.
 */
#include "codecs/VideoCodec/QuendorVideoDecoder.h"

#include "codecs/av/VideoDecoder.h"
#include "win/NoThrow.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace Quendor
{
namespace
{

// Empty for a value outside the four video algorithms, which init answers with
// RESULT_BAD_ARGUMENT.
std::optional<av::Codec> CodecOf(ALGORITHM algorithm)
{
    switch (algorithm)
    {
    case ALGORITHM_VIDEO_H264:
        return av::Codec::H264;
    case ALGORITHM_VIDEO_MPEG4:
        return av::Codec::Mpeg4;
    case ALGORITHM_VIDEO_H263:
        return av::Codec::H263;
    case ALGORITHM_VIDEO_MJPEG:
        return av::Codec::Mjpeg;
    }
    return std::nullopt;
}

/// Pictures larger than this each way are none that a camera of this kind sends.
constexpr int kMaxSide = 8192;

int64_t CompactSize(int width, int height)
{
    return LayoutOfYv12(width, height).Size();
}

} // namespace

struct VideoDecoder::State
{
    ALGORITHM algorithm = ALGORITHM_VIDEO_H264;
    /// Opened at the first decode after init or construction.
    std::unique_ptr<av::VideoDecoder> codec;
};

// A failed allocation leaves a null pointer instead of throwing. init and decode then answer
// RESULT_BAD_ARGUMENT, and reset answers RESULT_NO_CODEC.
VideoDecoder::VideoDecoder() : m_state{new (std::nothrow) State} {}

VideoDecoder::~VideoDecoder()
{
    delete m_state;
}

RESULT VideoDecoder::init(ALGORITHM algorithm)
{
    // Tested before anything changes, so a refused algorithm leaves the present codec and its
    // stream as they were.
    if (!m_state || !CodecOf(algorithm))
        return RESULT_BAD_ARGUMENT;
    m_state->algorithm = algorithm;
    m_state->codec.reset();
    return RESULT_OK;
}

RESULT VideoDecoder::reset()
{
    if (!m_state)
        return RESULT_NO_CODEC;
    if (m_state->codec)
        m_state->codec->Reset();
    return RESULT_OK;
}

ALGORITHM VideoDecoder::getAlgorithm()
{
    return m_state ? m_state->algorithm : ALGORITHM_VIDEO_H264;
}

int VideoDecoder::calculateDecodedFrameSize(int width, int height, OUTPUT_FORMAT format)
{
    if (format != OUTPUT_FORMAT_YV12 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return -1;
    // The side limit keeps the cast exact: a YV12 picture of 8192 by 8192 takes 8192 * 8192 * 3 /
    // 2 = 100,663,296 bytes.
    return static_cast<int>(CompactSize(width, height));
}

RESULT VideoDecoder::decode(FRAME_TYPE, ImageInfo* in, const char* data, int length, ImageInfo* out, char* buffer,
                            int bufferSize, int* produced)
{
    if (!m_state || !in || !data || length <= 0 || !out || !buffer || bufferSize < 0 || !produced ||
        in->format != OUTPUT_FORMAT_YV12)
        return RESULT_BAD_ARGUMENT;
    *produced = 0;
    return win::NoThrow(RESULT_NO_CODEC, [&] {
        State& state = *m_state;
        // CodecOf cannot be empty here, since init stores only algorithms that pass it and the
        // initial one is H.264. One thread and low delay keep the codec from holding pictures
        // back.
        if (!state.codec)
            state.codec = av::VideoDecoder::Create(*CodecOf(state.algorithm), 1, true);
        if (!state.codec)
            return RESULT_NO_CODEC;

        // Stays so when the callback never runs, and also when a picture exceeds kMaxSide.
        RESULT result = RESULT_NO_PICTURE;
        const bool decoded = state.codec->Decode(
            {reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length)}, av::kNoTime,
            [&](const av::Picture& picture) {
                if (picture.width > kMaxSide || picture.height > kMaxSide)
                    return;
                const int64_t size = CompactSize(picture.width, picture.height);
                if (size > bufferSize)
                {
                    result = RESULT_BUFFER_TOO_SMALL;
                    return;
                }
                const Yv12Layout layout = LayoutOfYv12(picture.width, picture.height);
                const int widths[] = {picture.width, layout.chromaWidth, layout.chromaWidth};
                const int heights[] = {picture.height, layout.chromaHeight, layout.chromaHeight};
                // The source planes come as Y, Cb, Cr, but YV12 stores Cr before Cb. In a compact
                // picture of 640 by 480, Cr starts at 307,200 and Cb at 384,000.
                const int64_t offsets[] = {0, layout.CbOffset(), layout.CrOffset()};
                for (const int plane : {0, 1, 2})
                {
                    // Copied row by row because the codec's stride may be wider than the picture,
                    // while the target has no padding.
                    char* target = buffer + offsets[plane];
                    for (int row = 0; row < heights[plane]; ++row, target += widths[plane])
                        std::memcpy(target,
                                    picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.strides[plane],
                                    static_cast<size_t>(widths[plane]));
                }
                *out = ImageInfo{picture.width, picture.height, 0, OUTPUT_FORMAT_YV12};
                *produced = static_cast<int>(size);
                result = RESULT_OK;
            });
        // A failed Decode matters only when the callback has set nothing: a picture that came out
        // all the same keeps its RESULT_OK.
        return decoded || result != RESULT_NO_PICTURE ? result : RESULT_DECODE_FAILED;
    });
}

} // namespace Quendor
