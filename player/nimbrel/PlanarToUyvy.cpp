/*
 * Interleaves planar 4:2:0 pictures into packed UYVY. The vector version takes two lines at a
 * time, converts their whole 16-pixel blocks with SSE2 and leaves the rest of each line to
 * `ConvertLineTail`. The plain version runs that same function over full lines, so both follow one
 * set of rules at odd edges.
 */
#include "player/nimbrel/PlanarToUyvy.h"

#include <emmintrin.h>

#include <algorithm>

namespace
{

constexpr uint8_t kNeutralChroma = 128;

/// The chroma line that picture line `row` uses; -1 when the picture has no chroma lines.
int ChromaRow(int row, int height)
{
    const int chromaLines = height / 2;
    return chromaLines == 0 ? -1 : std::min(row / 2, chromaLines - 1);
}

/// Pixels [first, width) of one line, a pixel pair at a time.
void ConvertLineTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* target, int first, int width)
{
    // `first` must be even, or the pairs would straddle chroma samples. With a width of 5 there
    // are 2 samples: the pixel at 4 reuses sample 1 and writes just two bytes, ending the line at
    // byte 10. With a width of 1, `c` is -1 and the neutral value is used.
    const int chromaWidth = width / 2;
    for (int x = first; x < width; x += 2)
    {
        const int c = std::min(x / 2, chromaWidth - 1);
        uint8_t* out = target + 2 * x;
        out[0] = (u && c >= 0) ? u[c] : kNeutralChroma;
        out[1] = y[x];
        if (x + 1 < width)
        {
            out[2] = (v && c >= 0) ? v[c] : kNeutralChroma;
            out[3] = y[x + 1];
        }
    }
}

/// 16 pixels of one line from 8 interleaved chroma pairs.
inline void Store16(const uint8_t* y, __m128i uv, uint8_t* target)
{
    // Interleaving chroma with luma yields Cb, Y0, Cr, Y1; the low half holds pixels 0 to 7, the
    // high half 8 to 15. Loads and stores are unaligned, so the planes and target need no
    // alignment.
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi8(uv, luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), _mm_unpackhi_epi8(uv, luma));
}

} // namespace

void PlanarToUyvyPlain(const uint8_t* y, int stride_y, const uint8_t* u, const uint8_t* v, int stride_uv,
                       uint8_t* target, int width, int height, int target_stride)
{
    for (int row = 0; row < height; ++row)
    {
        const int chroma = ChromaRow(row, height);
        const uint8_t* uLine = chroma < 0 ? nullptr : u + chroma * stride_uv;
        const uint8_t* vLine = chroma < 0 ? nullptr : v + chroma * stride_uv;
        ConvertLineTail(y + row * stride_y, uLine, vLine, target + row * target_stride, 0, width);
    }
}

void PlanarToUyvy(const uint8_t* y, int stride_y, const uint8_t* u, const uint8_t* v, int stride_uv, uint8_t* target,
                  int width, int height, int target_stride)
{
    // Whole 16-pixel blocks need 8 chroma samples, which a line of width / 2 samples holds for them.
    const int blocks = height >= 2 ? width / 16 : 0;
    for (int row = 0; row < height; row += 2)
    {
        // False for the last line of an odd height; its missing partner is then neither read nor
        // written.
        const bool pair = row + 1 < height;
        const int chroma = ChromaRow(row, height);
        const uint8_t* y0 = y + row * stride_y;
        const uint8_t* y1 = y0 + stride_y;
        const uint8_t* uLine = chroma < 0 ? nullptr : u + chroma * stride_uv;
        const uint8_t* vLine = chroma < 0 ? nullptr : v + chroma * stride_uv;
        uint8_t* t0 = target + row * target_stride;
        uint8_t* t1 = t0 + target_stride;
        // Carries the position from the blocks to the tail: a width of 36 has 2 blocks, and the
        // tail converts pixels 32 to 35.
        int x = 0;
        if (chroma >= 0)
        {
            for (int block = 0; block < blocks; ++block, x += 16)
            {
                // Loads exactly 8 bytes; a 16-byte load could run past the end of the chroma plane
                // at the last block.
                const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uLine + x / 2));
                const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vLine + x / 2));
                const __m128i uv = _mm_unpacklo_epi8(cb, cr);
                Store16(y0 + x, uv, t0 + 2 * x);
                if (pair)
                    Store16(y1 + x, uv, t1 + 2 * x);
            }
        }
        ConvertLineTail(y0, uLine, vLine, t0, x, width);
        if (pair)
            ConvertLineTail(y1, uLine, vLine, t1, x, width);
    }
}
