#pragma once

// The types shared by the two codec classes of the VideoCodec and AudioCodec libraries. docs/codecs.md maps each
// algorithm to the standard codec behind it.

#include <cstdint>

namespace Quendor
{

/// The coding of a stream. The same numbers name a video codec for VideoDecoder and a sound codec for AudioDecoder.
enum ALGORITHM : int32_t
{
    ALGORITHM_VIDEO_H264 = 0,  ///< H.264, Annex B access units
    ALGORITHM_VIDEO_MPEG4 = 1, ///< MPEG-4 Part 2 video
    ALGORITHM_VIDEO_H263 = 2,  ///< H.263
    ALGORITHM_VIDEO_MJPEG = 3, ///< Motion JPEG, one JPEG picture a frame

    ALGORITHM_AUDIO_ALAW = 0,    ///< G.711 A-law
    ALGORITHM_AUDIO_MULAW = 1,   ///< G.711 mu-law
    ALGORITHM_AUDIO_G726_32 = 2, ///< G.726 at 32 kbit/s, 4-bit codes packed from the most significant bit
    ALGORITHM_AUDIO_G726_16 = 3, ///< G.726 at 16 kbit/s, 2-bit codes packed likewise
};

enum RESULT : int32_t
{
    RESULT_OK = 0,
    RESULT_BAD_ARGUMENT = 1,     ///< a null pointer, a negative length, or an algorithm or format of no codec
    RESULT_NO_CODEC = 2,         ///< the codec could not be opened (out of memory)
    RESULT_DECODE_FAILED = 3,    ///< the frame did not decode
    RESULT_NO_PICTURE = 4,       ///< the frame decoded but gave no picture (yet)
    RESULT_BUFFER_TOO_SMALL = 5, ///< the output does not fit; nothing was written
};

/// The kind of a video frame, as its framing tells it. Only advice: the codec reads the kind from the frame itself.
enum FRAME_TYPE : int32_t
{
    FRAME_TYPE_UNKNOWN = 0,
    FRAME_TYPE_KEY = 1,
    FRAME_TYPE_PREDICTED = 2,
    FRAME_TYPE_BIDIRECTIONAL = 3,
};

enum OUTPUT_FORMAT : int32_t
{
    /// Planar 4:2:0, compact: Y (width x height), then Cr, then Cb (each width / 2 x height / 2).
    OUTPUT_FORMAT_YV12 = 7,
};

/// Where the planes of an OUTPUT_FORMAT_YV12 picture lie in its buffer, for every size: the one layout of the codec
/// that writes a picture and of whoever reads it. Odd sides are halved down.
struct Yv12Layout
{
    int32_t chromaWidth;
    int32_t chromaHeight;
    int64_t lumaSize;
    int64_t chromaSize; ///< of each chroma plane

    constexpr int64_t CrOffset() const { return lumaSize; }
    constexpr int64_t CbOffset() const { return lumaSize + chromaSize; }
    constexpr int64_t Size() const { return lumaSize + 2 * chromaSize; }
};

constexpr Yv12Layout LayoutOfYv12(int32_t width, int32_t height)
{
    return {width / 2, height / 2, int64_t{width} * height, int64_t{width / 2} * (height / 2)};
}

struct ImageInfo
{
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t format; ///< OUTPUT_FORMAT
};

} // namespace Quendor
