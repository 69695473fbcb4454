#include "tests/support/libmplayer/LibMplayer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

struct Context
{
    int width;
    int height;
};

uint8_t Median(uint8_t a, uint8_t b, uint8_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void Plane(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int width, int height,
           bool median)
{
    for (int line = 0; line < height; ++line)
    {
        const uint8_t* in = source + static_cast<ptrdiff_t>(line) * sourceStride;
        uint8_t* out = target + static_cast<ptrdiff_t>(line) * targetStride;
        if (!median || line % 2 == 0 || line + 1 >= height)
        {
            std::memcpy(out, in, static_cast<size_t>(width));
            continue;
        }
        for (int x = 0; x < width; ++x)
            out[x] = Median(in[x - sourceStride], in[x], in[x + sourceStride]);
    }
}

} // namespace

void init_mplayer(int, int, int, int, int, int) {}

void* pp_get_context(int width, int height, int)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    return new (std::nothrow) Context{width, height};
}

void pp_postprocess(const uint8_t* source[3], const int sourceStride[3], uint8_t* target[3], const int targetStride[3],
                    int width, int height, const int8_t*, int, const PostprocessMode* mode, void* context, int)
{
    const auto* size = static_cast<const Context*>(context);
    if (!source || !sourceStride || !target || !targetStride || !mode || !size)
        return;
    width = std::min(width, size->width);
    height = std::min(height, size->height);
    for (int plane = 0; plane < 3; ++plane)
    {
        const bool luma = plane == 0;
        Plane(source[plane], sourceStride[plane], target[plane], targetStride[plane], luma ? width : width / 2,
              luma ? height : height / 2, ((luma ? mode->lumaMode : mode->chromaMode) & kMedianDeinterlace) != 0);
    }
}

void pp_free_context(void* context)
{
    delete static_cast<Context*>(context);
}
