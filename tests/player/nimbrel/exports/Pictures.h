#pragma once

// The pictures that a player hands its decode callback, and the video streams that the tests give it.

#include "player/nimbrel/DecodedFrame.h"
#include "tests/support/Support.h"

#include <mutex>
#include <utility>
#include <vector>

namespace test
{

/// Pictures from the decode callback, as compact planar 4:2:0: the form in which the ffmpeg program writes them.
struct Pictures
{
    static void OnPicture(const DecodedFrame* picture, void* self)
    {
        auto& pictures = *static_cast<Pictures*>(self);
        const std::lock_guard lock{pictures.mutex};
        const int32_t widths[] = {picture->width, picture->width / 2, picture->width / 2};
        const int32_t heights[] = {picture->height, picture->height / 2, picture->height / 2};
        const uint8_t* planes[] = {picture->plane_y, picture->plane_u, picture->plane_v};
        const int32_t strides[] = {picture->stride_y, picture->stride_uv, picture->stride_uv};
        for (int plane = 0; plane < 3; ++plane)
            for (int32_t row = 0; row < heights[plane]; ++row)
                pictures.bytes.insert(pictures.bytes.end(), planes[plane] + row * strides[plane],
                                      planes[plane] + row * strides[plane] + widths[plane]);
        pictures.sizes.emplace_back(picture->width, picture->height);
    }

    size_t Count() const
    {
        const std::lock_guard lock{mutex};
        return sizes.size();
    }

    mutable std::mutex mutex;
    Bytes bytes;
    std::vector<std::pair<int32_t, int32_t>> sizes;
};

/// The pictures of a Motion JPEG stream, one JPEG file each.
inline std::vector<Bytes> JpegPictures(const Bytes& stream)
{
    std::vector<Bytes> pictures;
    for (size_t start = 0; start < stream.size();)
    {
        size_t end = start + 3;
        while (end + 2 < stream.size() && !(stream[end] == 0xFF && stream[end + 1] == 0xD8 && stream[end + 2] == 0xFF))
            ++end;
        end = end + 2 < stream.size() ? end : stream.size();
        pictures.emplace_back(stream.begin() + start, stream.begin() + end);
        start = end;
    }
    return pictures;
}

} // namespace test
