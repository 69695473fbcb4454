/*
 * Checks how StoreFrame moves a decoded picture into a slot: the descriptor at the front, the
 * three planes packed tightly behind it. Source builds a picture with padded lines, Put stores it,
 * and Head and Data read the slot back. Progressive pictures must arrive byte for byte, while
 * interlaced ones pass through a filter and only have to come close. The filter is made on demand
 * and kept in the fixture, which releases it at the end.
 */
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/Deinterlace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace test
{
namespace
{

/// A planar 4:2:0 picture with padded lines, its samples a smooth function of the position.
struct Source
{
    Source(int32_t width, int32_t height, int32_t padding = 16)
        : strideY{width + padding}, strideUV{width / 2 + padding / 2}, y(static_cast<size_t>(strideY) * height),
          u(static_cast<size_t>(strideUV) * (height / 2)), v(u.size())
    {
        // Luma runs from 16 to 215 along the diagonals. The padding stays 0, so a copy that took
        // padding for samples would differ from the source.
        for (int32_t row = 0; row < height; ++row)
            for (int32_t x = 0; x < width; ++x)
                y[row * strideY + x] = static_cast<uint8_t>(16 + (x + row) % 200);
        for (int32_t row = 0; row < height / 2; ++row)
            for (int32_t x = 0; x < width / 2; ++x)
            {
                // U changes only with the column and V only with the row, so swapped chroma planes
                // would not match.
                u[row * strideUV + x] = static_cast<uint8_t>(64 + x % 100);
                v[row * strideUV + x] = static_cast<uint8_t>(160 - row % 90);
            }
        picture.width = width;
        picture.height = height;
        picture.format = kFormatPlanar;
        // The descriptor points into this object's own vectors, so it is valid only while the
        // Source lives.
        picture.plane_y = y.data();
        picture.plane_u = u.data();
        picture.plane_v = v.data();
        picture.stride_y = strideY;
        picture.stride_uv = strideUV;
    }

    // The strides are declared before the vectors because members are initialised in this order
    // and the vector sizes are computed from them.
    int32_t strideY;
    int32_t strideUV;
    std::vector<uint8_t> y, u, v;
    DecodedFrame picture{};
};

class Store : public testing::Test
{
protected:
    ~Store() override { ReleaseFilter(&filter); }

    bool Put(const DecodedFrame& picture)
    {
        // The descriptor goes in first; after StoreFrame the strides and plane pointers in the
        // slot describe the packed copy and no longer the source.
        std::memcpy(slot.data(), &picture, sizeof picture);
        return StoreFrame(slot.data(), &picture, &filter);
    }
    const DecodedFrame& Head() const { return *reinterpret_cast<const DecodedFrame*>(slot.data()); }
    const uint8_t* Data() const { return slot.data() + sizeof(DecodedFrame); }

    std::vector<uint8_t> slot = std::vector<uint8_t>(kFrameSlotSize);
    DeintFilter* filter = nullptr;
};

TEST_F(Store, CopiesCompactPlanesIntoTheSlot)
{
    // The odd width shows the rounding: 353 gives chroma lines of 176, the same as 352.
    for (const int32_t width : {352, 353})
    {
        const Source source{width, 288};
        ASSERT_TRUE(Put(source.picture)) << width;
        const DecodedFrame& head = Head();
        EXPECT_EQ(head.stride_y, width);
        EXPECT_EQ(head.stride_uv, width / 2);
        EXPECT_EQ(head.plane_y, Data());
        EXPECT_EQ(head.plane_u, Data() + width * 288);
        EXPECT_EQ(head.plane_v, head.plane_u + (width / 2) * 144);
        for (int32_t row : {0, 141, 287})
            EXPECT_EQ(0, std::memcmp(head.plane_y + row * width, source.y.data() + row * source.strideY, width));
        EXPECT_EQ(0, std::memcmp(head.plane_v + 143 * (width / 2), source.v.data() + 143 * source.strideUV, width / 2));
    }
}

TEST_F(Store, RefusesWhatDoesNotFitOrIsNotPlanar)
{
    Source large{1280, 720, 0};
    EXPECT_FALSE(Put(large.picture));
    // This size does fit, so the refusals that follow come from the format and then from the zero
    // width.
    Source fits{720, 576};
    fits.picture.format = kFormatUyvy;
    EXPECT_FALSE(Put(fits.picture));
    fits.picture.format = kFormatPlanar;
    fits.picture.width = 0;
    EXPECT_FALSE(Put(fits.picture));
    EXPECT_FALSE(StoreFrame(nullptr, &fits.picture, &filter));
}

TEST_F(Store, DeinterlacesAnInterlacedPictureIntoTheSlot)
{
    // A smooth still picture comes through the motion-compensating filter close to itself.
    Source source{720, 576};
    source.picture.interlace = 2;
    ASSERT_TRUE(Put(source.picture));
    ASSERT_NE(filter, nullptr) << "the filter is made at the first interlaced picture";
    const DecodedFrame& head = Head();
    EXPECT_EQ(head.stride_y, 720);
    EXPECT_EQ(head.plane_y, Data());
    const auto psnr = [](const uint8_t* stored, const std::vector<uint8_t>& expected, int32_t width, int32_t height,
                         int32_t stride) {
        double error = 0;
        for (int32_t row = 0; row < height; ++row)
            for (int32_t x = 0; x < width; ++x)
            {
                const double difference = static_cast<double>(stored[row * width + x]) - expected[row * stride + x];
                error += difference * difference;
            }
        // The small term avoids a division by zero for identical planes. The limit of 30 dB used
        // below allows a mean squared error of about 65, or roughly 8 levels per sample.
        return 10 * std::log10(255.0 * 255.0 / (error / (width * height) + 1e-9));
    };
    EXPECT_GT(psnr(head.plane_y, source.y, 720, 576, source.strideY), 30);
    EXPECT_GT(psnr(head.plane_u, source.u, 360, 288, source.strideUV), 30);
    EXPECT_GT(psnr(head.plane_v, source.v, 360, 288, source.strideUV), 30);
}

} // namespace
} // namespace test
