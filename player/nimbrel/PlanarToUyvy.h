#pragma once

#include <cstdint>

/// Converts exactly `width` × `height` pixels of a planar 4:2:0 picture into packed UYVY (Cb, Y0, Cr, Y1 for each two
/// pixels); lines of the pair 2k and 2k + 1 share chroma line k. It reads no more than the planes hold: `width` / 2
/// chroma samples of `height` / 2 lines (a last odd pixel or line takes the last chroma sample or line there is, and
/// a picture without chroma gets the neutral 128), and writes `width` × 2 bytes of each target line.
/// Works on 16 pixels of two lines per step with SSE2.
void PlanarToUyvy(const uint8_t* y, int stride_y, const uint8_t* u, const uint8_t* v, int stride_uv, uint8_t* target,
                  int width, int height, int target_stride);

/// The same, one pixel pair at a time: the reference that the vector code is held to.
void PlanarToUyvyPlain(const uint8_t* y, int stride_y, const uint8_t* u, const uint8_t* v, int stride_uv,
                       uint8_t* target, int width, int height, int target_stride);
