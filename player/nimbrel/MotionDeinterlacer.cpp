#include "player/nimbrel/MotionDeinterlacer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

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

/// target[i] = the rounded-up mean of before[i] and after[i].
inline void MeanRow(const uint8_t* before, const uint8_t* after, uint8_t* target, int width, bool sse2)
{
    int x = 0;
    if (sse2)
    {
        for (; x + 16 <= width; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x),
                             _mm_avg_epu8(Load16(before + x), Load16(after + x)));
        if (x + 8 <= width)
        {
            const auto load = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + x), _mm_avg_epu8(load(before + x), load(after + x)));
            x += 8;
        }
    }
    for (; x < width; ++x)
        target[x] = static_cast<uint8_t>((before[x] + after[x] + 1) >> 1);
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
    MeanRow(before, after, target, width, sse2);
}

} // namespace deint

namespace
{

/// The bottom fields that the search pairs: the previous frame's, kept compact, and the present frame's.
struct Fields
{
    const uint8_t* previous;
    int previousStep;
    const uint8_t* current;
    int currentStep;
    int width;
    int lines;

    const uint8_t* Previous(int x, int line) const { return previous + line * previousStep + x; }
    const uint8_t* Current(int x, int line) const { return current + line * currentStep + x; }
};

/// Columns [x, x + width) of field lines [line, line + lines).
struct Block
{
    int x, line, width, lines;
};

/// For pixel (i, k) of a block, a vector pairs pixel (i - dx, k - dy) of the previous field with (i + dx, k + dy) of
/// the present one: half of the motion between the two, which lie one field period before and after the moment
/// rebuilt.
struct Vector
{
    int dx = 0, dy = 0;
};

/// Columns [left, right) × lines [top, bottom) of a block.
struct Area
{
    int left, right, top, bottom;
    int Pixels() const { return right > left && bottom > top ? (right - left) * (bottom - top) : 0; }
};

/// Where both of the pixels that a vector pairs lie inside the fields.
Area Common(const Fields& fields, const Block& block, Vector vector)
{
    const int dx = std::abs(vector.dx), dy = std::abs(vector.dy);
    return {std::max(block.x, dx), std::min(block.x + block.width, fields.width - dx), std::max(block.line, dy),
            std::min(block.line + block.lines, fields.lines - dy)};
}

bool EveryCandidateInside(const Fields& fields, const Block& block, int radius)
{
    return block.width == kBlockWidth && block.lines == kBlockRows && block.x >= radius &&
           block.x + kBlockWidth + radius <= fields.width && block.line >= kVerticalRadius &&
           block.line + kBlockRows + kVerticalRadius <= fields.lines;
}

// Both searches try the still vector first and let only a smaller difference replace the best, so that a repeating
// pattern is not taken for motion and a still block (0) needs no search; the other candidates follow line by line of
// the window. A block whose best difference stays above the match limit is interpolated whatever its vector, so a
// candidate is dropped as soon as its rows summed so far reach the best or pass that limit.

/// The vector of a block whose every candidate lies inside the fields; none when no candidate matches.
std::optional<Vector> SearchInside(const Fields& fields, const Block& block, int radius, bool sse2)
{
    constexpr uint32_t kMostMatching = kMatchLimit * kBlockWidth * kBlockRows;
    const uint8_t* before = fields.Previous(block.x, block.line);
    const uint8_t* after = fields.Current(block.x, block.line);
    uint32_t bestSad = WholeBlockSad(before, fields.previousStep, after, fields.currentStep, UINT32_MAX, sse2);
    Vector best;
    for (int dy = -kVerticalRadius; dy <= kVerticalRadius && bestSad > 0; ++dy)
        for (int dx = -radius; dx <= radius && bestSad > 0; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            const uint32_t limit = std::min(bestSad, kMostMatching + 1);
            const uint32_t sad = WholeBlockSad(before - dy * fields.previousStep - dx, fields.previousStep,
                                               after + dy * fields.currentStep + dx, fields.currentStep, limit, sse2);
            if (sad < limit)
            {
                bestSad = sad;
                best = {dx, dy};
            }
        }
    if (bestSad > kMostMatching)
        return std::nullopt;
    return best;
}

/// The vector of a block at the fields' edge; none when no candidate matches. A candidate that reaches past the
/// edge is judged where both fields have pixels, when that is half of the block at least, and candidates compare by
/// their difference per pixel. The still one always covers the whole block.
std::optional<Vector> SearchAtEdge(const Fields& fields, const Block& block, int radius, bool sse2)
{
    // The common area of a vector is that of its horizontal part across that of its vertical part.
    Area columns[2 * kMaxEffort + 1], lines[2 * kVerticalRadius + 1];
    for (int dx = -radius; dx <= radius; ++dx)
        columns[dx + radius] = Common(fields, block, {dx, 0});
    for (int dy = -kVerticalRadius; dy <= kVerticalRadius; ++dy)
        lines[dy + kVerticalRadius] = Common(fields, block, {0, dy});

    // A block's sum times its pixels stays below 2^32.
    const uint32_t pixels = block.width * block.lines;
    uint32_t bestSad =
        deint::BlockSad(fields.Previous(block.x, block.line), fields.previousStep, fields.Current(block.x, block.line),
                        fields.currentStep, block.width, block.lines, sse2);
    uint32_t bestCounted = pixels;
    Vector best;
    for (int dy = -kVerticalRadius; dy <= kVerticalRadius && bestSad > 0; ++dy)
        for (int dx = -radius; dx <= radius && bestSad > 0; ++dx)
        {
            const Area& across = columns[dx + radius];
            const Area& down = lines[dy + kVerticalRadius];
            const Area area{across.left, across.right, down.top, down.bottom};
            const uint32_t counted = area.Pixels();
            if ((dx == 0 && dy == 0) || counted * 2 < pixels)
                continue;
            // The least sum that does not beat the best, or that cannot make a match.
            const uint32_t limit =
                std::min((bestSad * counted + bestCounted - 1) / bestCounted, kMatchLimit * counted + 1);
            const uint32_t sad = deint::BlockSad(fields.Previous(area.left - dx, area.top - dy), fields.previousStep,
                                                 fields.Current(area.left + dx, area.top + dy), fields.currentStep,
                                                 area.right - area.left, area.bottom - area.top, sse2, limit);
            if (sad < limit)
            {
                bestSad = sad;
                bestCounted = counted;
                best = {dx, dy};
            }
        }
    if (bestSad > kMatchLimit * bestCounted)
        return std::nullopt;
    return best;
}

} // namespace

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
    const Fields fields{plane.previous.data(), width, source + pitch, 2 * pitch, width, height / 2};
    const auto at = [&](const uint8_t* field, int step, int x, int k) -> const uint8_t* {
        return x < 0 || x >= width || k < 0 || k >= fields.lines ? nullptr : field + k * step + x;
    };

    for (int firstRow = 0; firstRow < fields.lines; firstRow += kBlockRows)
    {
        const int rows = std::min(kBlockRows, fields.lines - firstRow);
        for (int x = 0; x < width; x += kBlockWidth)
        {
            const Block block{x, firstRow, std::min(kBlockWidth, width - x), rows};
            std::optional<Vector> vector;
            if (havePrevious)
                vector = EveryCandidateInside(fields, block, radius) ? SearchInside(fields, block, radius, m_sse2)
                                                                     : SearchAtEdge(fields, block, radius, m_sse2);
            if (!vector)
            {
                for (int k = firstRow; k < firstRow + rows; ++k)
                {
                    const uint8_t* above = source + 2 * k * pitch + x;
                    MeanRow(above, 2 * k + 2 < height ? above + 2 * pitch : above,
                            output + (2 * k + 1) * plane.outputPitch + x, block.width, m_sse2);
                }
                continue;
            }
            const auto [dx, dy] = *vector;
            const Area area = Common(fields, block, *vector);
            for (int k = firstRow; k < firstRow + rows; ++k)
            {
                uint8_t* target = output + (2 * k + 1) * plane.outputPitch + x;
                const uint8_t* above = source + 2 * k * pitch + x;
                const uint8_t* below = 2 * k + 2 < height ? above + 2 * pitch : above;
                const bool rowInside = k >= area.top && k < area.bottom;
                for (int i = x; i < x + block.width; ++i)
                {
                    if (rowInside && i == area.left)
                    {
                        MeanRow(fields.Previous(i - dx, k - dy), fields.Current(i + dx, k + dy), target + (i - x),
                                area.right - area.left, m_sse2);
                        i = area.right - 1;
                        continue;
                    }
                    // Past the edge only one field, or neither, has the pixel.
                    const uint8_t* before = at(fields.previous, fields.previousStep, i - dx, k - dy);
                    const uint8_t* after = at(fields.current, fields.currentStep, i + dx, k + dy);
                    const int own = i - x;
                    target[own] = after    ? *after
                                  : before ? *before
                                           : static_cast<uint8_t>((above[own] + below[own] + 1) >> 1);
                }
            }
        }
    }
}
