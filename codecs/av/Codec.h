#pragma once

#include <cstdint>
#include <limits>

namespace av
{

/// The standard codecs that our codec libraries decode with libavcodec.
enum class Codec
{
    H264,
    Mpeg2Video,
    Mpeg4,
    H263,
    Mjpeg,
    G711ALaw,
    G711MuLaw,
    G726,
};

/// A time stamp that the input did not have.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

} // namespace av
