/*
 * Feeds recorded streams to the video and audio decoders and compares what comes out, byte for
 * byte, with reference files. Video goes in through Feed in pieces and ends with Drain, while the
 * sink of a Pictures object gathers plane bytes, times and a count. Further tests check the times
 * of reordered pictures, a stream that begins with noise, and what the audio decoder refuses.
 */
#include "codecs/av/AudioDecoder.h"
#include "codecs/av/VideoDecoder.h"
#include "tests/support/Support.h"

#include <algorithm>
#include <random>

namespace test
{
namespace
{

/// The pictures as one planar 4:2:0 byte stream, the form in which the ffmpeg program writes them.
struct Pictures
{
    av::VideoDecoder::PictureSink Sink()
    {
        return [this](const av::Picture& picture) {
            // Both chroma planes have half the width and height, so a 176x144 picture adds 25344 +
            // 2 * 6336 = 38016 bytes.
            const int32_t widths[] = {picture.width, picture.width / 2, picture.width / 2};
            const int32_t heights[] = {picture.height, picture.height / 2, picture.height / 2};
            for (int plane = 0; plane < 3; ++plane)
            {
                for (int32_t row = 0; row < heights[plane]; ++row)
                {
                    // Rows are copied one at a time because a stride may be longer than its row,
                    // and the padding must not reach the bytes.
                    const uint8_t* line = picture.planes[plane] + row * picture.strides[plane];
                    bytes.insert(bytes.end(), line, line + widths[plane]);
                }
            }
            times.push_back(picture.time);
            ++count;
        };
    }

    Bytes bytes;
    std::vector<int64_t> times;
    size_t count = 0;
};

struct Clip
{
    av::Codec codec;
    const char* stream;
    const char* decoded;
};

class VideoDecoding : public testing::TestWithParam<Clip>
{
};

TEST_P(VideoDecoding, AStreamCutAnywhereDecodesToWhatFfmpegDecodes)
{
    const Bytes stream = ReadMedia(GetParam().stream);
    const Bytes expected = ReadMedia(GetParam().decoded);
    std::mt19937 random{7};
    for (const size_t largest : {size_t{1}, size_t{13}, size_t{4096}, stream.size()})
    {
        const auto decoder = av::VideoDecoder::Create(GetParam().codec);
        ASSERT_TRUE(decoder);
        Pictures pictures;
        for (size_t offset = 0; offset < stream.size();)
        {
            // Without the 1 +, a largest of 1 would give only empty pieces and the loop would
            // never end.
            const size_t size = std::min(stream.size() - offset, 1 + random() % largest);
            decoder->Feed({stream.data() + offset, size}, av::kNoTime, pictures.Sink());
            offset += size;
        }
        // Pictures the decoder still holds come out here, so the count is taken only afterwards.
        decoder->Drain(pictures.Sink());
        EXPECT_EQ(pictures.count, 50u) << "pieces of up to " << largest;
        EXPECT_TRUE(pictures.bytes == expected) << "pieces of up to " << largest;
    }
}

// A clip added here must hold 50 pictures too, since the test body expects that count of each one.
INSTANTIATE_TEST_SUITE_P(Every, VideoDecoding,
                         testing::Values(Clip{av::Codec::H264, "av-clip.h264", "av-clip.h264.yuv"},
                                         Clip{av::Codec::Mpeg2Video, "av-clip.m2v", "av-clip.m2v.yuv"}));

TEST(VideoDecoder, PicturesKeepTheTimesOfTheirUnitsThroughReordering)
{
    // Each byte is stamped with its offset, so that a picture's time is where its unit began in stream order; B
    // pictures come out in display order, each with its own stamp. The offsets start past 32 bits, as the times of
    // a stream that has played for a while do.
    constexpr int64_t kFirst = int64_t{5} << 32;
    const Bytes stream = ReadMedia("av-clip.h264");
    const auto decoder = av::VideoDecoder::Create(av::Codec::H264);
    Pictures pictures;
    for (size_t offset = 0; offset < stream.size(); ++offset)
        decoder->Feed({stream.data() + offset, 1}, kFirst + static_cast<int64_t>(offset), pictures.Sink());
    decoder->Drain(pictures.Sink());
    ASSERT_EQ(pictures.count, 50u);
    EXPECT_FALSE(std::ranges::is_sorted(pictures.times)) << "the clip has B pictures";
    // Sorting makes equal stamps neighbours, which adjacent_find needs, and puts the least and the
    // greatest at front and back.
    std::ranges::sort(pictures.times);
    EXPECT_EQ(std::ranges::adjacent_find(pictures.times), pictures.times.end())
        << "each picture has a stamp of its own";
    // A time cut to 32 bits would fall below kFirst, which is 21474836480.
    EXPECT_GE(pictures.times.front(), kFirst);
    EXPECT_LT(pictures.times.back(), kFirst + static_cast<int64_t>(stream.size()));
}

TEST(VideoDecoder, GarbageCostsOnlyThePicturesItSpoils)
{
    const Bytes stream = ReadMedia("av-clip.h264");
    const auto decoder = av::VideoDecoder::Create(av::Codec::H264);
    Pictures pictures;
    decoder->Feed(RandomBytes(20000, 3), av::kNoTime, pictures.Sink());
    decoder->Feed(stream, av::kNoTime, pictures.Sink());
    decoder->Drain(pictures.Sink());
    // A lower bound, since the noise may itself be taken for pictures.
    EXPECT_GE(pictures.count, 50u);
}

TEST(AudioDecoder, MuLawDecodesToWhatFfmpegDecodes)
{
    const Bytes coded = ReadMedia("av-tone.ul");
    const Bytes expected = ReadMedia("av-tone.ul.pcm");
    const auto decoder = av::AudioDecoder::Create(av::Codec::G711MuLaw, 8000, 1);
    ASSERT_TRUE(decoder);
    Bytes pcm;
    // 160 bytes are 20 ms at one byte a sample and 8000 samples a second; the last block may be
    // shorter.
    for (size_t offset = 0; offset < coded.size(); offset += 160)
    {
        const std::span block{coded.data() + offset, std::min<size_t>(160, coded.size() - offset)};
        EXPECT_TRUE(decoder->Decode(block, [&](const av::Samples& samples) {
            EXPECT_EQ(samples.channels, 1);
            EXPECT_EQ(samples.sampleRate, 8000);
            const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data);
            // A mono sample takes two bytes, so a block of 160 coded bytes should add 320.
            pcm.insert(pcm.end(), bytes, bytes + samples.frames * 2);
        }));
    }
    EXPECT_TRUE(pcm == expected);
}

TEST(AudioDecoder, RefusesWhatItCannotDecode)
{
    EXPECT_FALSE(av::AudioDecoder::Create(av::Codec::G711ALaw, 0, 1));
    EXPECT_FALSE(av::AudioDecoder::Create(av::Codec::G711ALaw, 8000, 0));
    const auto decoder = av::AudioDecoder::Create(av::Codec::G711ALaw, 8000, 1);
    ASSERT_TRUE(decoder);
    // An empty block has to be refused by the result alone; a call of the sink fails the test.
    EXPECT_FALSE(decoder->Decode({}, [](const av::Samples&) { FAIL(); }));
}

} // namespace
} // namespace test
