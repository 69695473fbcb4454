#pragma once

#include "player/nimbrel/DecodedFrame.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace test
{

/// A planar 4:2:0 picture in planes of its own, each with a stride of its own, and its DecodedFrame.
struct Picture
{
    /// Every sample from `sample` (plane 0 Y, 1 Cb, 2 Cr; x, y within that plane).
    Picture(int width, int height, const std::function<uint8_t(int plane, int x, int y)>& sample, int padding = 8)
        : y(static_cast<size_t>(width + padding) * height), u(static_cast<size_t>(width / 2 + padding) * (height / 2)),
          v(static_cast<size_t>(width / 2 + padding) * (height / 2))
    {
        frame.width = width;
        frame.height = height;
        frame.format = kFormatPlanar;
        frame.stride_y = width + padding;
        frame.stride_uv = width / 2 + padding;
        frame.plane_y = y.data();
        frame.plane_u = u.data();
        frame.plane_v = v.data();
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                y[row * frame.stride_y + x] = sample(0, x, row);
        for (int row = 0; row < height / 2; ++row)
            for (int x = 0; x < width / 2; ++x)
            {
                u[row * frame.stride_uv + x] = sample(1, x, row);
                v[row * frame.stride_uv + x] = sample(2, x, row);
            }
    }

    uint8_t Y(int x, int row) const { return y[row * frame.stride_y + x]; }
    uint8_t U(int x, int row) const { return u[row * frame.stride_uv + x]; }
    uint8_t V(int x, int row) const { return v[row * frame.stride_uv + x]; }

    std::vector<uint8_t> y, u, v;
    DecodedFrame frame{};
};

} // namespace test
