#include "player/nimbrel/MotionDeinterlacer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

constexpr int kBlockWidth = 16;
constexpr int kBlockRows = 8; ///< field lines
constexpr int kVerticalRadius = 1;
constexpr int kMaxEffort = 10;
/// A match whose mean difference per pixel is above this is not trusted.
constexpr uint32_t kMatchLimit = 6;

inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline uint32_t Total(__m128i sums)
{
    return uint32_t(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

/// Sums of absolute differences of two rows of 16 bytes.
inline __m128i TwoRowsSad(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB)
{
    return _mm_add_epi64(_mm_sad_epu8(Load16(a), Load16(b)), _mm_sad_epu8(Load16(a + pitchA), Load16(b + pitchB)));
}

/// Sum of absolute differences of a whole block, or some sum not below `limit` once a part of it reaches that.
inline uint32_t WholeBlockSad(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB, uint32_t limit, bool sse2)
{
    static_assert(kBlockRows == 8);
    if (!sse2)
        return deint::BlockSad(a, pitchA, b, pitchB, kBlockWidth, kBlockRows, false);
    __m128i sums = TwoRowsSad(a, pitchA, b, pitchB);
    for (int row = 2; row < kBlockRows; row += 2)
    {
        if (Total(sums) >= limit)
            return limit;
        sums = _mm_add_epi64(sums, TwoRowsSad(a + row * pitchA, pitchA, b + row * pitchB, pitchB));
    }
    return Total(sums);
}

/// A mask of every lane but those from `first` to before `end`.
inline __m128i LanesOutside(int first, int end)
{
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_or_si128(_mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(first))),
                        _mm_cmpgt_epi8(lanes, _mm_set1_epi8(static_cast<char>(end - 1))));
}

/// The `count` bytes at p (fewer than 16), each in one lane and the other lanes 0, read without touching a byte
/// outside them. The order of the lanes is not kept, which a sum over lanes does not mind.
inline __m128i LoadShort(const uint8_t* p, int count)
{
    if (count >= 8)
    {
        // Two halves that overlap by 16 - count bytes, which are cleared from the second.
        const __m128i halves = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + count - 8)));
        return _mm_and_si128(halves, LanesOutside(8, 24 - count));
    }
    if (count >= 4)
    {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + count - 4, 4); // overlapping by 8 - count bytes, cleared likewise
        const __m128i halves = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(last)));
        return _mm_and_si128(halves, LanesOutside(4, 12 - count));
    }
    uint32_t bytes = 0;
    for (int index = 0; index < count; ++index)
        bytes |= uint32_t{p[index]} << (8 * index);
    return _mm_cvtsi32_si128(int(bytes));
}

} // namespace

namespace deint
{

uint32_t BlockSad(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB, int width, int rows, bool sse2,
                  uint32_t limit)
{
    if (sse2)
    {
        __m128i total = _mm_setzero_si128();
        for (int row = 0; row < rows; ++row, a += pitchA, b += pitchB)
        {
            if (row > 0 && Total(total) >= limit)
                return limit;
            int x = 0;
            for (; x + 16 <= width; x += 16)
                total = _mm_add_epi64(total, _mm_sad_epu8(Load16(a + x), Load16(b + x)));
            const int rest = width - x;
            if (rest == 0)
                continue;
            if (width >= 16)
            {
                // The row's last 16 bytes, without those counted already.
                const __m128i keep = LanesOutside(0, 16 - rest);
                total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(Load16(a + width - 16), keep),
                                                          _mm_and_si128(Load16(b + width - 16), keep)));
            }
            else
                total = _mm_add_epi64(total, _mm_sad_epu8(LoadShort(a, width), LoadShort(b, width)));
        }
        return Total(total);
    }
    uint32_t sum = 0;
    for (int row = 0; row < rows; ++row, a += pitchA, b += pitchB)
        for (int x = 0; x < width; ++x)
            sum += std::abs(a[x] - b[x]);
    return sum;
}

void MeanLine(const uint8_t* before, const uint8_t* after, uint8_t* target, int width, bool sse2)
{
    int x = 0;
    if (sse2)
    {
        for (; x + 16 <= width; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x),
                             _mm_avg_epu8(Load16(before + x), Load16(after + x)));
    }
    for (; x < width; ++x)
        target[x] = static_cast<uint8_t>((before[x] + after[x] + 1) >> 1);
}

} // namespace deint

MotionDeinterlacer* MotionDeinterlacer::Create() noexcept
{
    return new (std::nothrow) MotionDeinterlacer;
}

bool MotionDeinterlacer::Init(bool sse2, bool, bool, int, int, int effort, int, const int* width, const int* height,
                              const int sourcePitch[3], const int outputPitch[3])
{
    if (!width || !height || !sourcePitch || !outputPitch || *width <= 0 || *height <= 0 || *width % 4 != 0)
        return false;
    const int widths[3] = {*width, *width / 2, *width / 2};
    const int heights[3] = {*height, *height / 2, *height / 2};
    try
    {
        for (int index = 0; index < 3; ++index)
        {
            Plane& plane = m_planes[index];
            if (sourcePitch[index] < widths[index] || outputPitch[index] < widths[index])
                return false;
            plane.width = widths[index];
            plane.height = heights[index];
            plane.sourcePitch = sourcePitch[index];
            plane.outputPitch = outputPitch[index];
            plane.previous.assign(static_cast<size_t>(plane.width) * (plane.height / 2), 0);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    m_radius = std::clamp(effort, 0, kMaxEffort);
    m_sse2 = sse2;
    m_havePrevious = false;
    m_lastFrame = 0;
    return true;
}

void MotionDeinterlacer::Process(int frame, int, uint8_t* const source[3], uint8_t* const output[3],
                                 uint8_t* const history[3])
{
    const bool havePrevious = m_havePrevious && frame == m_lastFrame + 1;
    for (int index = 0; index < 3; ++index)
    {
        Plane& plane = m_planes[index];
        if (plane.height == 0)
            continue; // a picture of one line has no chroma lines
        ProcessPlane(plane, source[index], output[index], havePrevious, index == 0 ? m_radius : (m_radius + 1) / 2);
        // Only the bottom field is compared with the next frame.
        for (int line = 0; line < plane.height / 2; ++line)
            std::memcpy(plane.previous.data() + line * plane.width, history[index] + (2 * line + 1) * plane.sourcePitch,
                        plane.width);
    }
    m_havePrevious = true;
    m_lastFrame = frame;
}

void MotionDeinterlacer::ProcessPlane(const Plane& plane, const uint8_t* source, uint8_t* output, bool havePrevious,
                                      int radius) const
{
    const int width = plane.width;
    const int height = plane.height;
    const int pitch = plane.sourcePitch;
    for (int row = 0; row < height; row += 2)
        std::memcpy(output + row * plane.outputPitch, source + row * pitch, width);

    // Bottom-field line k is frame row 2k + 1 of the source; the previous frame keeps its bottom field alone.
    const int fieldRows = height / 2;
    const uint8_t* current = source + pitch;
    const uint8_t* previous = plane.previous.data();
    const int currentStep = 2 * pitch;
    const int previousStep = width;

    // A candidate that reaches past the plane's edge is judged, and followed, only where both fields have pixels:
    // columns i with i - dx and i + dx inside the plane, field lines k with k - dy and k + dy inside it.
    struct Area
    {
        int left, right, top, bottom; ///< [left, right) × [top, bottom)
        int Pixels() const { return right > left && bottom > top ? (right - left) * (bottom - top) : 0; }
    };
    const auto common = [&](int x, int firstRow, int blockWidth, int rows, int dx, int dy) {
        return Area{std::max({x, dx, -dx}), std::min({x + blockWidth, width + dx, width - dx}),
                    std::max({firstRow, dy, -dy}), std::min({firstRow + rows, fieldRows + dy, fieldRows - dy})};
    };
    const auto at = [&](const uint8_t* field, int step, int x, int k) -> const uint8_t* {
        return x < 0 || x >= width || k < 0 || k >= fieldRows ? nullptr : field + k * step + x;
    };

    for (int firstRow = 0; firstRow < fieldRows; firstRow += kBlockRows)
    {
        const int rows = std::min(kBlockRows, fieldRows - firstRow);
        for (int x = 0; x < width; x += kBlockWidth)
        {
            const int blockWidth = std::min(kBlockWidth, width - x);
            const int pixels = blockWidth * rows;
            bool matched = false;
            int bestX = 0, bestY = 0;
            if (havePrevious)
            {
                // The still vector comes first and only a smaller difference replaces the best, so that a repeating
                // pattern is not taken for motion and a still block (0) needs no search; the others follow line by
                // line of the search window.
                const bool inside = blockWidth == kBlockWidth && rows == kBlockRows && x >= radius &&
                                    x + kBlockWidth + radius <= width && firstRow >= kVerticalRadius &&
                                    firstRow + kBlockRows + kVerticalRadius <= fieldRows;
                if (inside)
                {
                    // Every candidate covers the whole block, so sums compare as they are.
                    const uint8_t* before = previous + firstRow * previousStep + x;
                    const uint8_t* after = current + firstRow * currentStep + x;
                    // A sum above the match limit cannot make a match, whatever the others are, so a candidate
                    // is dropped as soon as its sum reaches the best one or passes that limit.
                    constexpr uint32_t kWorthless = kMatchLimit * kBlockWidth * kBlockRows + 1;
                    uint32_t bestSad = WholeBlockSad(before, previousStep, after, currentStep, UINT32_MAX, m_sse2);
                    for (int dy = -kVerticalRadius; dy <= kVerticalRadius && bestSad > 0; ++dy)
                        for (int dx = -radius; dx <= radius && bestSad > 0; ++dx)
                        {
                            if (dx == 0 && dy == 0)
                                continue;
                            const uint32_t limit = std::min(bestSad, kWorthless);
                            const uint32_t sad =
                                WholeBlockSad(before - dy * previousStep - dx, previousStep,
                                              after + dy * currentStep + dx, currentStep, limit, m_sse2);
                            if (sad < limit)
                            {
                                bestSad = sad;
                                bestX = dx;
                                bestY = dy;
                            }
                        }
                    matched = bestSad <= kMatchLimit * pixels;
                }
                else
                {
                    // Candidates compare by their difference per pixel, so that matches over parts of a block
                    // compare; the still one always covers the whole block. A block's sum times its pixels stays
                    // below 2^32.
                    uint32_t bestSad =
                        deint::BlockSad(previous + firstRow * previousStep + x, previousStep,
                                        current + firstRow * currentStep + x, currentStep, blockWidth, rows, m_sse2);
                    uint32_t bestCounted = pixels;
                    for (int dy = -kVerticalRadius; dy <= kVerticalRadius && bestSad > 0; ++dy)
                        for (int dx = -radius; dx <= radius && bestSad > 0; ++dx)
                        {
                            const Area area = common(x, firstRow, blockWidth, rows, dx, dy);
                            const int counted = area.Pixels();
                            if ((dx == 0 && dy == 0) || counted * 2 < pixels)
                                continue;
                            // The least sum that does not beat the best, or that cannot make a match.
                            const uint32_t limit = std::min((bestSad * counted + bestCounted - 1) / bestCounted,
                                                            kMatchLimit * counted + 1);
                            const uint32_t sad = deint::BlockSad(
                                previous + (area.top - dy) * previousStep + area.left - dx, previousStep,
                                current + (area.top + dy) * currentStep + area.left + dx, currentStep,
                                area.right - area.left, area.bottom - area.top, m_sse2, limit);
                            if (sad < limit)
                            {
                                bestSad = sad;
                                bestCounted = counted;
                                bestX = dx;
                                bestY = dy;
                            }
                        }
                    matched = bestSad <= kMatchLimit * bestCounted;
                }
            }
            const Area area = common(x, firstRow, blockWidth, rows, bestX, bestY);
            for (int k = firstRow; k < firstRow + rows; ++k)
            {
                uint8_t* target = output + (2 * k + 1) * plane.outputPitch + x;
                const uint8_t* above = source + 2 * k * pitch + x;
                const uint8_t* below = 2 * k + 2 < height ? above + 2 * pitch : above;
                if (!matched)
                {
                    deint::MeanLine(above, below, target, blockWidth, m_sse2);
                    continue;
                }
                const bool rowInside = k >= area.top && k < area.bottom;
                for (int i = x; i < x + blockWidth; ++i)
                {
                    if (rowInside && i == area.left)
                    {
                        deint::MeanLine(previous + (k - bestY) * previousStep + i - bestX,
                                        current + (k + bestY) * currentStep + i + bestX, target + (i - x),
                                        area.right - area.left, m_sse2);
                        i = area.right - 1;
                        continue;
                    }
                    // Past the edge only one field, or neither, has the pixel.
                    const uint8_t* before = at(previous, previousStep, i - bestX, k - bestY);
                    const uint8_t* after = at(current, currentStep, i + bestX, k + bestY);
                    const int own = i - x;
                    target[own] = after    ? *after
                                  : before ? *before
                                           : static_cast<uint8_t>((above[own] + below[own] + 1) >> 1);
                }
            }
        }
    }
}
