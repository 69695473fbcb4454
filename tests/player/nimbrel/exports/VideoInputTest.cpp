#include "tests/player/nimbrel/decode/CodecFraming.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"
#include "tests/player/nimbrel/exports/Pictures.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace test
{
namespace
{

/// The bytes of memory that this process has committed (Wine leaves PrivateUsage 0).
int64_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<int64_t>(counters.PagefileUsage);
}

class VideoInput : public testing::Test
{
protected:
    /// Offers the stream in pieces of `piece` bytes, each offered again while the input ring is full.
    void FeedVideo(void* player, const Bytes& stream, size_t piece)
    {
        for (size_t offset = 0; offset < stream.size(); offset += piece)
        {
            const int size = static_cast<int>(std::min(stream.size() - offset, piece));
            ASSERT_TRUE(WaitFor([&] { return api.InputVideo(player, stream.data() + offset, size) == 0; }));
        }
    }

    NimbrelApi api;
};

TEST_F(VideoInput, InterlacedH264ThatChangesSizeComesOutAtEachPicturesOwnSize)
{
    // Ten interlaced 720 x 576 frames, then ten of another size, in one stream: each picture is joined from its own
    // fields and described by its own size. The narrower one's fields are too small for the first one's geometry.
    const Bytes first = ReadMedia("video-field.h264");
    const Bytes firstPictures = ReadMedia("video-field.h264.yuv");
    for (const auto& [width, height] : {std::pair{720, 480}, std::pair{368, 240}})
    {
        const std::string name = "player-field-" + std::to_string(width) + "x" + std::to_string(height) + ".h264";
        Bytes stream = first;
        const Bytes second = ReadMedia(name);
        stream.insert(stream.end(), second.begin(), second.end());
        Bytes expected = firstPictures;
        const Bytes secondPictures = ReadMedia(name + ".yuv");
        expected.insert(expected.end(), secondPictures.begin(), secondPictures.end());

        const Player player{api, 1, 1, 0};
        Pictures pictures;
        ASSERT_EQ(api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures), 0);
        ASSERT_EQ(api.InitVideoStream(player.Get(), 10), 0);
        ASSERT_EQ(api.StartPlayer(player.Get()), 0);
        FeedVideo(player.Get(), stream, 2048);
        // The decoder holds the last three pictures back until more of the stream comes.
        ASSERT_TRUE(WaitFor([&] { return pictures.Count() == 17; })) << pictures.Count() << " pictures, " << name;
        api.StopPlayer(player.Get());
        const std::lock_guard lock{pictures.mutex};
        for (size_t i = 0; i < pictures.sizes.size(); ++i)
        {
            const std::pair<int32_t, int32_t> size = i < 10 ? std::pair{720, 576} : std::pair{width, height};
            EXPECT_EQ(pictures.sizes[i], size) << i << ", " << name;
        }
        ASSERT_LE(pictures.bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(pictures.bytes.begin(), pictures.bytes.end(), expected.begin())) << name;
    }
}

TEST_F(VideoInput, CodecLibraryVideoRecoversFromAFrameThatCannotCompleteAtTheNextKeyFrame)
{
    // Every chunk is one packet of 1024 payload bytes. The first frame is as large as the decoder's 2 MiB assembly,
    // so its last chunk, with its packet header, does not fit: that ends it. The key frame after it starts afresh; its
    // picture is the one swallowed after a restart, and the nine after it come out. Codec frames are padded to whole
    // packets with bytes that the decoder skips between frames.
    constexpr size_t kPiece = 1024;
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-clip.mjpeg"));
    const Bytes expected = ReadMedia("player-clip.mjpeg.yuv");
    const size_t pictureSize = 176 * 144 * 3 / 2;
    ASSERT_EQ(jpegs.size(), 10u);
    std::vector<Bytes> frames{CodecFrame(1, 2, 1, Bytes(0x200000 - 24, 0), 176, 144)};
    for (size_t i = 0; i < jpegs.size(); ++i)
    {
        frames.push_back(CodecFrame(1, 2, i == 0 ? 0 : 1, jpegs[i], 176, 144));
        frames.back().resize((frames.back().size() + kPiece - 1) / kPiece * kPiece);
    }

    const Player player{api, 1, 1, 0};
    Pictures pictures;
    api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures);
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    api.StartPlayer(player.Get());
    uint32_t sequence = 0;
    for (const Bytes& frame : frames)
        for (const Bytes& packet : Packets(frame, kPiece, &sequence))
            ASSERT_TRUE(WaitFor(
                [&] { return api.InputVideo(player.Get(), packet.data(), static_cast<int>(packet.size())) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == jpegs.size() - 1; })) << pictures.Count();
    const std::lock_guard lock{pictures.mutex};
    ASSERT_EQ(pictures.bytes.size(), expected.size() - pictureSize);
    int worst = 0;
    for (size_t i = 0; i < pictures.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int{pictures.bytes[i]} - int{expected[pictureSize + i]}));
    EXPECT_LE(worst, 2);
}

TEST_F(VideoInput, CodecLibraryPicturesOfOddSizeKeepTheirColours)
{
    // 353 x 287: the codec library's chroma planes are 176 x 143, ffmpeg's 177 x 144, of which the first 176 x 143
    // are the same samples. Three frames; the first picture is the one swallowed after the key frame's restart.
    constexpr int kWidth = 353, kHeight = 287;
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-odd.mjpeg"));
    const Bytes expected = ReadMedia("player-odd.mjpeg.yuv");
    ASSERT_EQ(jpegs.size(), 3u);
    const Player player{api, 1, 1, 0};
    Pictures pictures;
    api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures);
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    api.StartPlayer(player.Get());
    uint32_t sequence = 0;
    for (size_t i = 0; i < jpegs.size(); ++i)
        for (const Bytes& packet :
             Packets(CodecFrame(1, 2, i == 0 ? 0 : 1, jpegs[i], kWidth, kHeight), 1400, &sequence))
            ASSERT_TRUE(WaitFor(
                [&] { return api.InputVideo(player.Get(), packet.data(), static_cast<int>(packet.size())) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == 2; })) << pictures.Count();

    const std::lock_guard lock{pictures.mutex};
    const size_t luma = size_t{kWidth} * kHeight;
    const size_t ours = luma + 2 * size_t{kWidth / 2} * (kHeight / 2);
    const size_t theirs = luma + 2 * size_t{(kWidth + 1) / 2} * ((kHeight + 1) / 2);
    ASSERT_EQ(pictures.bytes.size(), 2 * ours);
    int worst = 0;
    for (size_t picture = 0; picture < 2; ++picture)
    {
        const uint8_t* const got = pictures.bytes.data() + picture * ours;
        const uint8_t* const want = expected.data() + (picture + 1) * theirs;
        for (size_t i = 0; i < luma; ++i)
            worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
        for (size_t plane = 0; plane < 2; ++plane)
            for (size_t row = 0; row < kHeight / 2; ++row)
                for (size_t column = 0; column < kWidth / 2; ++column)
                {
                    const int sample = got[luma + plane * (kWidth / 2) * (kHeight / 2) + row * (kWidth / 2) + column];
                    const int reference = want[luma + plane * ((kWidth + 1) / 2) * ((kHeight + 1) / 2) +
                                               row * ((kWidth + 1) / 2) + column];
                    worst = std::max(worst, std::abs(sample - reference));
                }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(VideoInput, ASpeedTooSmallForAnIntervalIsIgnoredAndTheDisplayStaysPaced)
{
    // At 5 frames a second in wait play the display shows a picture every 200 ms. A speed of 1e-9 would make the
    // interval 2e11 ms, which has no 32-bit value: it is ignored, as 0 is, and the pace holds. Only a lower bound is
    // checked: six intervals must take more than half their time, whatever the machine's load.
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-clip.mjpeg"));
    const Player player{api, 2, 1, 0};
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    ASSERT_EQ(api.SetPlayMode(player.Get(), 2), 0);
    ASSERT_EQ(api.SetFrameRate(player.Get(), 5), 0);
    ASSERT_EQ(api.SetPlaySpeed(player.Get(), 1e-9f), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    // The first picture after the decoder was made is swallowed; stamps 2 to 8 are shown.
    for (int32_t stamp = 1; stamp <= 8; ++stamp)
    {
        const Bytes frame = CodecFrame(1, 2, 0, jpegs[static_cast<size_t>(stamp)], 176, 144);
        VideoFrameInfo info{};
        info.words[6] = stamp;
        ASSERT_EQ(api.NBInputVideoFrame(player.Get(), frame.data(), static_cast<int>(frame.size()), &info), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return api.GetPlayTime(player.Get()) >= 2; }));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return api.GetPlayTime(player.Get()) == 8; })) << api.GetPlayTime(player.Get());
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds{600});
}

TEST_F(VideoInput, ANewStreamTypeDestroysTheOldDecoderBeforeItMakesTheNewOne)
{
    // A player folder whose VideoCodec.dll counts its codec objects: however often the stream type is set, in
    // either input mode, no two decoders are alive at once.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "nimbrel-counting-codec";
    std::filesystem::create_directories(folder);
    const auto options = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(BinPath("Nimbrel.dll"), folder / "Nimbrel.dll", options);
    std::filesystem::copy_file(BinPath("CountingVideoCodec.dll"), folder / "VideoCodec.dll", options);
    const NimbrelApi counted{(folder / "Nimbrel.dll").string()};
    const win::Library codec = Load((folder / "VideoCodec.dll").string());
    const auto made = Export<int (*)()>(codec, "CountingVideoCodecMade");
    const auto mostAlive = Export<int (*)()>(codec, "CountingVideoCodecMostAlive");
    for (const int inputMode : {2, 1})
    {
        const Player player{counted, inputMode, 1, 0};
        const int before = made();
        for (int round = 0; round < 3; ++round)
            ASSERT_EQ(counted.InitVideoStream(player.Get(), 100), 0);
        ASSERT_TRUE(WaitFor([&] { return made() == before + 3; })) << made() << ", input mode " << inputMode;
        EXPECT_EQ(mostAlive(), 1) << "input mode " << inputMode;
    }
}

TEST_F(VideoInput, WholeFramesOfTwoAccessUnitsEachHoldABoundedNumberOfBlocks)
{
    // Each record carries two H.264 access units, padded with zero bytes to 200 KiB, so that every record takes a
    // block of its own size from the pool. One picture comes out a record, so pictures wait ever more; what waits
    // must stay bounded: over the second hundred records the memory the process holds grows by no more than a few
    // records' worth.
    constexpr size_t kRecordSize = 200 * 1024;
    const std::vector<Bytes> units = DelimitedAccessUnits(ReadMedia("player-aud.h264"));
    ASSERT_EQ(units.size(), 50u);
    std::vector<Bytes> records;
    for (int round = 0; round < 8; ++round)
        for (size_t i = 0; i + 1 < units.size(); i += 2)
        {
            Bytes record = units[i];
            record.insert(record.end(), units[i + 1].begin(), units[i + 1].end());
            record.resize(kRecordSize);
            records.push_back(std::move(record));
        }

    const Player player{api, 2, 1, 0};
    std::atomic<int> drained = 0;
    const auto onDrained = [](int, void* count) { ++*static_cast<std::atomic<int>*>(count); };
    ASSERT_EQ(api.SetVideoDequeCallback(player.Get(), onDrained, &drained), 0);
    ASSERT_EQ(api.InitVideoStream(player.Get(), 10), 0);
    // The display takes a picture every millisecond.
    ASSERT_EQ(api.SetPlayMode(player.Get(), 2), 0);
    ASSERT_EQ(api.SetFrameRate(player.Get(), 1000), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    int64_t halfway = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (i == records.size() / 2)
            halfway = PrivateBytes();
        VideoFrameInfo info{};
        info.words[6] = static_cast<int32_t>(i);
        for (;;)
        {
            const int calls = drained;
            const int result =
                api.NBInputVideoFrame(player.Get(), records[i].data(), static_cast<int>(records[i].size()), &info);
            if (result == 0)
                break;
            ASSERT_EQ(result, -3);
            ASSERT_TRUE(WaitFor([&] { return drained > calls; })) << "record " << i;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return api.GetPlayTime(player.Get()) == static_cast<int>(records.size()) - 1; }))
        << api.GetPlayTime(player.Get());
    EXPECT_LT(PrivateBytes() - halfway, static_cast<int64_t>(8 * kRecordSize)) << "bytes grown";
}

TEST_F(VideoInput, AChunkOfAnyLengthThatTheInputRingCannotHoldIsRefusedWhole)
{
    // Without a decoder nothing leaves the ring of 400 slots of 2048 bytes. A length near the largest int needs more
    // slots than there are: refused, with nothing taken, so the ring still takes a chunk that fits.
    const Player player{api, 1, 1, 0};
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    const Bytes chunk(2048 * 400, 0);
    for (const int length : {2048 * 400 + 1, 0x7FFFFFFF, 0x7FFFF801})
        EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), length), -1) << length;
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 400), 0);
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 1), -1);
}

TEST_F(VideoInput, AWholeFrameTooLargeToCopyIsRefused)
{
    // A 32-bit process has no 2 GiB block to give: the frame is refused, and the player goes on. (A 64-bit one
    // would copy the frame, which this test does not have.) Nothing is read from the data when no block is had.
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "a 64-bit process can allocate 2 GiB";
    const Player player{api, 2, 1, 0};
    const VideoFrameInfo info{};
    const uint8_t byte = 0;
    EXPECT_EQ(api.NBInputVideoFrame(player.Get(), &byte, 0x7FFFFFF0, &info), -1);
    EXPECT_EQ(api.NBInputVideoFrame(player.Get(), &byte, 1, &info), 0);
}

/// The pixels of a 24-bit BMP file, bottom line first, each as blue, green, red; empty for another file.
std::vector<std::array<uint8_t, 3>> BmpPixels(const Bytes& file)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24)
        return {};
    const auto word = [&](size_t at) {
        return uint32_t{file[at]} | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    };
    const uint32_t offset = word(10), width = word(18), height = word(22) & 0x7FFFFFFF;
    const size_t stride = (width * 3 + 3) / 4 * 4;
    if (offset + stride * height > file.size())
        return {};
    std::vector<std::array<uint8_t, 3>> pixels;
    for (size_t row = 0; row < height; ++row)
        for (size_t column = 0; column < width; ++column)
        {
            const uint8_t* pixel = file.data() + offset + row * stride + column * 3;
            pixels.push_back({pixel[0], pixel[1], pixel[2]});
        }
    return pixels;
}

TEST_F(VideoInput, AfterAStopInWholeFrameInputTheShownPictureStaysTheOneShown)
{
    // Three detailed pictures in turn, each stamped. Paused, one is stepped on and the player stopped at once: the
    // frame player then stores the next picture, which takes some milliseconds to decode, while the display handles
    // the stop. The picture kept as the shown one must be the one whose stamp is the play time: a snapshot of it is
    // that picture, within the rounding of the colour conversion.
    constexpr size_t kWidth = 704, kHeight = 480, kPicture = kWidth * kHeight * 3;
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-detail.mjpeg"));
    const Bytes references = ReadMedia("player-detail.mjpeg.rgb");
    ASSERT_EQ(jpegs.size(), 3u);
    ASSERT_EQ(references.size(), 3 * kPicture);
    std::vector<Bytes> frames;
    for (const Bytes& jpeg : jpegs)
        frames.push_back(CodecFrame(1, 2, 0, jpeg, kWidth, kHeight));
    // Mean difference of a sample of the snapshot's pixels from reference picture i.
    const auto distance = [&](const std::vector<std::array<uint8_t, 3>>& pixels, size_t i) {
        int64_t sum = 0, count = 0;
        for (size_t at = 0; at < pixels.size(); at += 7, ++count)
        {
            const size_t row = kHeight - 1 - at / kWidth, column = at % kWidth;
            const uint8_t* rgb = references.data() + i * kPicture + (row * kWidth + column) * 3;
            for (int channel = 0; channel < 3; ++channel)
                sum += std::abs(int{pixels[at][2 - channel]} - int{rgb[channel]});
        }
        return static_cast<double>(sum) / (3.0 * static_cast<double>(count));
    };
    const std::string path = (std::filesystem::temp_directory_path() / "nimbrel-stop-snapshot.bmp").string();
    const Player player{api, 2, 1, 0};
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    int stops = 0;
    int32_t stamp = 0;
    for (; stops < 40 && std::chrono::steady_clock::now() < end; ++stops)
    {
        ASSERT_EQ(api.StartPlayer(player.Get()), 0);
        // After a stop the first picture is swallowed again.
        const int32_t first = stamp + 2;
        for (int frame = 0; frame < 5; ++frame)
        {
            VideoFrameInfo info{};
            info.words[6] = ++stamp;
            const Bytes& bytes = frames[static_cast<size_t>(stamp - 1) % frames.size()];
            ASSERT_EQ(api.NBInputVideoFrame(player.Get(), bytes.data(), static_cast<int>(bytes.size()), &info), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return api.GetPlayTime(player.Get()) >= first; }));
        ASSERT_EQ(api.PausePlayer(player.Get()), 0);
        ASSERT_EQ(api.ShowNextFrame(player.Get()), 0);
        ASSERT_EQ(api.StopPlayer(player.Get()), 0);
        int shown[2] = {};
        ASSERT_EQ(api.GetPlayTimeEx(player.Get(), shown), 0);
        std::filesystem::remove(path);
        ASSERT_EQ(api.SnapShot(player.Get(), path.c_str(), 1), 0);
        std::vector<std::array<uint8_t, 3>> pixels;
        ASSERT_TRUE(WaitFor([&] {
            std::error_code error;
            pixels = std::filesystem::exists(path, error) ? BmpPixels(ReadFile(path)) : pixels;
            return pixels.size() == kWidth * kHeight;
        })) << "stop "
            << stops;
        const double difference = distance(pixels, static_cast<size_t>(shown[0] - 1) % 3);
        ASSERT_LT(difference, 8.0) << "stop " << stops << ": not the picture stamped " << shown[0];
    }
    EXPECT_GE(stops, 10);
    std::filesystem::remove(path);
}

} // namespace
} // namespace test
