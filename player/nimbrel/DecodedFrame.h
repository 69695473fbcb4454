#pragma once

#include <cstdint>

/// Pixel layouts of a picture, shared by the decoders, the frame slots and the render's surfaces.
enum PixelFormat : int32_t
{
    kFormatUyvy = 4,    ///< packed 4:2:2, Cb Y0 Cr Y1
    kFormatPlanar = 16, ///< planar 4:2:0; every decoder delivers this
    kFormatI420 = 32,   ///< planar 4:2:0, Cb plane before Cr
};

/// One picture as the decoders hand it out and the frame slots hold it (13 words on the 32-bit product).
/// Its planes are lent: a decoder's picture lives until the next call on that decoder; a slot's until it is reused.
struct DecodedFrame
{
    int32_t kind;      ///< 1 key picture, 2 other
    int32_t width;     ///< pixels per line
    int32_t height;    ///< lines
    int32_t interlace; ///< 2: interlaced, deinterlaced when stored; 0: progressive
    int32_t stamped;   ///< 1 when `stamp` carries the caller's time stamp
    int32_t stamp[2];  ///< the caller's time stamp
    int32_t format;    ///< a PixelFormat
    uint8_t* plane_y;
    uint8_t* plane_u; ///< Cb, half width and half height
    uint8_t* plane_v; ///< Cr, half width and half height
    int32_t stride_y;
    int32_t stride_uv;
};

#if !defined(_WIN64) && !defined(__x86_64__)
static_assert(sizeof(DecodedFrame) == 52, "DecodedFrame crosses the library boundary with this layout");
#endif
