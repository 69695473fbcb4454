/*
 * Decodes recorded streams and compares the pictures, byte for byte, with stored raw output. Input
 * goes in either as pooled blocks through decode_record or as plain bytes through decode. The
 * result is 0 for a picture, -2 while the decoder has none to give yet and -1 for a refusal.
 * AppendPicture strips the line padding so that the planes can be compared with the files, and a
 * decoder must stay usable after a refusal or a restart.
 */
#include "player/nimbrel/VideoStreamDecoder.h"
#include "tarn/memory/mem_allocator"
#include "tests/support/Support.h"

#include <gtest/gtest.h>

namespace test
{
namespace
{

// Writes Y, U and V one after the other, line by line without the padding, with chroma at half
// width and height. A picture of 176 x 144 gives 25344 + 2 * 6336 = 38016 bytes.
void AppendPicture(const DecodedFrame& picture, Bytes& bytes)
{
    const int32_t widths[] = {picture.width, picture.width / 2, picture.width / 2};
    const int32_t heights[] = {picture.height, picture.height / 2, picture.height / 2};
    const uint8_t* planes[] = {picture.plane_y, picture.plane_u, picture.plane_v};
    const int32_t strides[] = {picture.stride_y, picture.stride_uv, picture.stride_uv};
    for (int plane = 0; plane < 3; ++plane)
        for (int32_t row = 0; row < heights[plane]; ++row)
            bytes.insert(bytes.end(), planes[plane] + row * strides[plane],
                         planes[plane] + row * strides[plane] + widths[plane]);
}

// Decoders are released through their own destroy() and not with delete, so a plain unique_ptr
// would not do.
struct DecoderDeleter
{
    void operator()(VideoStreamDecoder* decoder) const { decoder->destroy(); }
};

class WholeFrames : public testing::Test
{
protected:
    WholeFrames() { pool.reset(tarn::default_allocator::instance(), 20480, 20); }

    // Copies the bytes into a buffer from the pool. The validity test comes first, so nothing is
    // written through a buffer that could not be made.
    tarn::shared_ptr<PooledBuffer> Block(const Bytes& bytes)
    {
        auto buffer = CreatePooledBuffer(static_cast<uint32_t>(bytes.size()), &pool);
        EXPECT_TRUE(buffer.valid() && buffer->block().write(bytes.data(), static_cast<uint32_t>(bytes.size()), true));
        return buffer;
    }

    tarn::block_pool pool;
};

TEST_F(WholeFrames, H264GivesOnePictureAPerFrameInOrderOnceItsDelayIsFilled)
{
    const std::vector<Bytes> units = DelimitedAccessUnits(ReadMedia("player-aud.h264"));
    const Bytes expected = ReadMedia("player-aud.h264.yuv");
    ASSERT_EQ(units.size(), 50u);
    const std::unique_ptr<VideoStreamDecoder, DecoderDeleter> decoder{CreateVideoStreamDecoder(10)};
    ASSERT_TRUE(decoder);
    Bytes pictures;
    size_t waited = 0;
    for (const Bytes& unit : units)
    {
        DecodedFrame picture{};
        const int result = decoder->decode_record(Block(unit), &picture);
        // No picture yet is accepted only while none has come out; a gap later on would fail the
        // check below.
        if (result == -2)
        {
            EXPECT_EQ(pictures.size(), 0u) << "only the first frames may give none";
            ++waited;
            continue;
        }
        ASSERT_EQ(result, 0);
        AppendPicture(picture, pictures);
    }
    EXPECT_LE(waited, 4u);
    ASSERT_EQ(pictures.size(), (units.size() - waited) * 176 * 144 * 3 / 2);
    // Pictures still delayed inside the decoder at the end are not fetched, so only the start of
    // the expected file is compared. With 4 frames waited for, that is 46 of the 50 pictures.
    EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), expected.begin()));
    // Every block went back to the pool once decoded.
    EXPECT_EQ(pool.free_count(), pool.block_count());
}

TEST_F(WholeFrames, Mpeg2KeepsTheFirstPictureOfABlockAndStaysReady)
{
    const Bytes stream = ReadMedia("av-clip.m2v");
    const std::unique_ptr<VideoStreamDecoder, DecoderDeleter> decoder{CreateVideoStreamDecoder(2)};
    ASSERT_TRUE(decoder);
    // The whole clip in one block: many pictures, of which the first comes out.
    DecodedFrame picture{};
    ASSERT_EQ(decoder->decode_record(Block(stream), &picture), 0);
    EXPECT_EQ(picture.width, 176);
    EXPECT_EQ(picture.kind, 1);
    Bytes first;
    AppendPicture(picture, first);
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));
    // The same clip again may give a picture or none yet; only a refusal would show that the
    // decoder was left unusable.
    EXPECT_NE(decoder->decode_record(Block(stream), &picture), -1) << "it takes the next block";
}

TEST_F(WholeFrames, Mpeg2KeepsTheFirstPictureOfABlockWhoseLaterPictureRestartsTheDecoder)
{
    // A block that goes on into a picture above 720 x 576: draining it restarts the decoder.
    Bytes block = ReadMedia("av-clip.m2v");
    const Bytes large = ReadMedia("player-large.m2v");
    block.insert(block.end(), large.begin(), large.end());
    const std::unique_ptr<VideoStreamDecoder, DecoderDeleter> decoder{CreateVideoStreamDecoder(2)};
    ASSERT_TRUE(decoder);
    DecodedFrame picture{};
    ASSERT_EQ(decoder->decode_record(Block(block), &picture), 0);
    ASSERT_EQ(picture.width, 176);
    // The lines are packed, 176 and 88 bytes apart. The planes are read after the restart, so they
    // have to be still intact then.
    EXPECT_EQ(picture.stride_y, 176);
    EXPECT_EQ(picture.stride_uv, 88);
    Bytes first;
    AppendPicture(picture, first);
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));
    EXPECT_EQ(decoder->decode_record(Block(ReadMedia("av-clip.m2v")), &picture), 0) << "the restart left it ready";
}

TEST(ByteStream, Mpeg2RefusesAPictureAbove720x576AndTakesTheStreamThatFollows)
{
    const std::unique_ptr<VideoStreamDecoder, DecoderDeleter> decoder{CreateVideoStreamDecoder(2)};
    ASSERT_TRUE(decoder);
    const Bytes large = ReadMedia("player-large.m2v");
    DecodedFrame picture{};
    // Here the oversized picture is the first of the stream, so there is no earlier one to return
    // and the call fails.
    EXPECT_EQ(decoder->decode(large.data(), static_cast<int>(large.size()), &picture), -1);
    // The refusal restarted the decoder; the next stream decodes from its first picture.
    const Bytes stream = ReadMedia("av-clip.m2v");
    ASSERT_EQ(decoder->decode(stream.data(), static_cast<int>(stream.size()), &picture), 0);
    EXPECT_EQ(picture.width, 176);
    EXPECT_EQ(picture.height, 144);
    EXPECT_EQ(picture.interlace, 0);
    Bytes first;
    AppendPicture(picture, first);
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));
}

TEST(VideoStreamDecoders, AreBuiltOnlyForKnownTypes)
{
    for (const int type : {0, 1, 5, 11, 99})
        EXPECT_EQ(CreateVideoStreamDecoder(type), nullptr) << type;
    for (const int type : {2, 10, 100})
    {
        VideoStreamDecoder* const decoder = CreateVideoStreamDecoder(type);
        EXPECT_NE(decoder, nullptr) << type;
        // EXPECT_NE does not end the test, so a null decoder still gets here and must not be
        // called.
        if (decoder)
            decoder->destroy();
    }
}

} // namespace
} // namespace test
