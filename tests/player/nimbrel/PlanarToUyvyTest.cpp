#include "player/nimbrel/PlanarToUyvy.h"
#include "tests/player/nimbrel/GuardedBuffer.h"
#include "tests/support/Support.h"

#include <algorithm>
#include <cstring>

namespace test
{
namespace
{

struct Size
{
    int width;
    int height;
};

/// Planes of exactly the sizes the converter may read, each against a guard page, and a target with room to spare.
struct Planes
{
    explicit Planes(Size size, uint32_t seed)
        : width{size.width}, height{size.height}, strideY{width + 3}, strideUv{width / 2 + 5}, y{Span(strideY, width,
                                                                                                      height)},
          u{std::max<size_t>(1, Span(strideUv, width / 2, height / 2))}, v{std::max<size_t>(
                                                                             1, Span(strideUv, width / 2, height / 2))}
    {
        const Bytes noise = RandomBytes(y.Size() + u.Size() + v.Size(), seed);
        std::memcpy(y.Data(), noise.data(), y.Size());
        std::memcpy(u.Data(), noise.data() + y.Size(), u.Size());
        std::memcpy(v.Data(), noise.data() + y.Size() + u.Size(), v.Size());
    }

    /// Bytes from the first sample to the last one of a plane.
    static size_t Span(int stride, int width, int rows) { return rows == 0 ? 0 : size_t(stride) * (rows - 1) + width; }

    Bytes Convert(bool vector) const
    {
        const int targetStride = width * 2 + 6;
        Bytes target(static_cast<size_t>(targetStride) * height + 6, 0xA5);
        (vector ? PlanarToUyvy : PlanarToUyvyPlain)(y.Data(), strideY, u.Data(), v.Data(), strideUv, target.data(),
                                                    width, height, targetStride);
        return target;
    }

    int width, height, strideY, strideUv;
    GuardedBuffer y, u, v;
};

TEST(PlanarToUyvy, TheVectorCodeGivesThePlainCodesBytesWithinTheGivenSizes)
{
    for (const Size size : {Size{720, 576}, Size{360, 287}, Size{16, 2}, Size{17, 3}, Size{46, 5}, Size{33, 1},
                            Size{2, 2}, Size{1, 1}, Size{353, 288}})
    {
        const Planes planes{size, static_cast<uint32_t>(size.width * 1000 + size.height)};
        const Bytes plain = planes.Convert(false);
        EXPECT_EQ(planes.Convert(true), plain) << size.width << " x " << size.height;
        // Each line gets exactly width × 2 bytes; the rest keeps its filler.
        const int targetStride = size.width * 2 + 6;
        for (int row = 0; row < size.height; ++row)
        {
            const auto rest = plain.begin() + row * targetStride + size.width * 2;
            EXPECT_TRUE(std::all_of(rest, rest + 6, [](uint8_t b) { return b == 0xA5; }))
                << size.width << " x " << size.height << ", line " << row;
        }
    }
}

TEST(PlanarToUyvy, LinePairsShareTheirChromaLine)
{
    // 2 × 3 pixels: lines 0 and 1 take chroma line 0; the last, odd line takes the last chroma line there is.
    const uint8_t y[] = {1, 2, 3, 4, 5, 6}, u[] = {100}, v[] = {200};
    uint8_t target[12] = {};
    PlanarToUyvyPlain(y, 2, u, v, 1, target, 2, 3, 4);
    const uint8_t expected[12] = {100, 1, 200, 2, 100, 3, 200, 4, 100, 5, 200, 6};
    EXPECT_TRUE(std::equal(target, target + 12, expected));
}

} // namespace
} // namespace test
