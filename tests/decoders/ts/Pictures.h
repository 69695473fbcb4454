#pragma once

#include "tests/support/Support.h"

#include <cstdlib>
#include <limits>
#include <vector>

namespace test
{

/// ffmpeg's raw I420 pictures of one size, as the decoder gives them: YV12 (Y, then Cr, then Cb), in display order.
inline std::vector<Bytes> Yv12Pictures(const Bytes& i420, int width, int height)
{
    const size_t luma = size_t(width) * height, chroma = luma / 4, size = luma + 2 * chroma;
    std::vector<Bytes> pictures;
    for (size_t at = 0; at + size <= i420.size(); at += size)
    {
        const auto start = i420.begin() + ptrdiff_t(at);
        Bytes yv12(start, start + ptrdiff_t(luma));
        yv12.insert(yv12.end(), start + ptrdiff_t(luma + chroma), start + ptrdiff_t(size));
        yv12.insert(yv12.end(), start + ptrdiff_t(luma), start + ptrdiff_t(luma + chroma));
        pictures.push_back(std::move(yv12));
    }
    return pictures;
}

/// Whether two pictures are the same within the rounding of another build of the MPEG-2 decoder (the 32-bit one
/// differs from ffmpeg's in a few low bits): a mean square error of at most a quarter of a step, about 54 dB, and
/// no sample further off than `largest`.
inline bool SamePicture(const Bytes& a, const Bytes& b, int largest = std::numeric_limits<int>::max())
{
    if (a.size() != b.size())
        return false;
    uint64_t squares = 0;
    for (size_t at = 0; at < a.size(); at += 3)
    {
        const int difference = int(a[at]) - int(b[at]);
        if (std::abs(difference) > largest)
            return false;
        squares += uint64_t(difference * difference);
    }
    return squares * 3 <= a.size() / 4;
}

} // namespace test
