#include "tests/player/nimbrel/exports/NimbrelApi.h"
#include "tests/support/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace test
{
namespace
{

constexpr COLORREF kLeft = RGB(0x30, 0x50, 0xD0);
constexpr COLORREF kRight = RGB(0xE0, 0xC0, 0x20);
/// YUV is shown and saved without range expansion.
constexpr int kTolerance = 40;

/// A 24-bit picture, top row first.
struct Rgb
{
    int width = 0;
    int height = 0;
    Bytes pixels; ///< R, G, B

    COLORREF At(int x, int y) const
    {
        const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return RGB(pixel[0], pixel[1], pixel[2]);
    }
};

Rgb DecodeBmp(const Bytes& file)
{
    Rgb picture;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return picture;
    const auto word = [&](size_t offset) {
        return static_cast<int32_t>(file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
                                    file[offset + 3] << 24);
    };
    const int32_t data = word(10);
    picture.width = word(18);
    const int32_t height = word(22);
    const bool bottomUp = height > 0;
    picture.height = std::abs(height);
    const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    if (file[28] != 24 || file.size() < data + stride * picture.height)
        return {};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
    {
        const uint8_t* row = &file[data + stride * (bottomUp ? picture.height - 1 - y : y)];
        for (int x = 0; x < picture.width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3 + channel] = row[x * 3 + 2 - channel];
    }
    return picture;
}

Rgb DecodeJpeg(const Bytes& file)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr) { throw std::runtime_error{"not a JPEG file"}; };
    Rgb picture;
    jpeg_create_decompress(&info);
    try
    {
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        picture.width = static_cast<int>(info.output_width);
        picture.height = static_cast<int>(info.output_height);
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = &picture.pixels[static_cast<size_t>(info.output_scanline) * picture.width * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    catch (const std::runtime_error&)
    {
        picture = {};
    }
    jpeg_destroy_decompress(&info);
    return picture;
}

/// The left channel of what the launcher's sound device has played so far (48 kHz stereo).
std::vector<int16_t> Captured()
{
    const char* path = std::getenv("KORVANE_SOUND_CAPTURE");
    if (!path)
        return {};
    Bytes bytes;
    try
    {
        bytes = ReadFile(std::string{"Z:"} + path);
    }
    catch (const std::runtime_error&)
    {
        return {};
    }
    std::vector<int16_t> left;
    for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4)
        left.push_back(static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8));
    return left;
}

/// The frequency of the longest stretch of tone in `samples`, from its swings between +1000 and -1000; 0 without one
/// of 0.2 s.
double ToneFrequency(const std::vector<int16_t>& samples, int rate)
{
    double best = 0;
    size_t bestLength = 0;
    int sign = 0;
    size_t first = 0, last = 0, swings = 0;
    const auto endRun = [&] {
        if (swings > 2 && last - first > bestLength)
        {
            bestLength = last - first;
            best = (swings - 1) / 2.0 * rate / static_cast<double>(last - first);
        }
        swings = 0;
    };
    for (size_t index = 0; index < samples.size(); ++index)
    {
        const int now = samples[index] > 1000 ? 1 : samples[index] < -1000 ? -1 : 0;
        if (swings && index - last > static_cast<size_t>(rate / 100))
            endRun();
        if (now == 0 || now == sign)
            continue;
        sign = now;
        if (!swings)
            first = index;
        last = index;
        ++swings;
    }
    endRun();
    return bestLength < static_cast<size_t>(rate / 5) ? 0 : best;
}

class Output : public testing::Test
{
protected:
    NimbrelApi api;
};

TEST_F(Output, ShowsThePictureInItsColoursWithOsdTextAndSavesItAsBmpAndJpeg)
{
    Window window{60, 60, 352, 288};
    void* const player = api.CreateNimbrel(1, 0);
    ASSERT_TRUE(player);
    ASSERT_EQ(api.SetDisplayWnd(player, window.Handle()), 0);
    const char text[] = "KORVANE";
    ASSERT_EQ(api.SetOSD(player, 1, text, 7), 0);
    ASSERT_EQ(api.ShowOSD(player, 1, 1, RGB(255, 255, 255), 8, 8), 0);
    ASSERT_EQ(api.InitVideoStream(player, 10), 0);
    ASSERT_EQ(api.StartPlayer(player), 0);
    const Bytes stream = ReadMedia("player-colours.h264");
    ASSERT_EQ(api.InputVideo(player, stream.data(), static_cast<int>(stream.size())), 0);

    const auto textShows = [&] {
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 120; ++x)
                if (Near(window.Pixel(x, y), RGB(255, 255, 255), 30))
                    return true;
        return false;
    };
    const bool shown = WaitFor([&] {
        return Near(window.Pixel(80, 200), kLeft, kTolerance) && Near(window.Pixel(270, 200), kRight, kTolerance) &&
               textShows();
    });
    window.SaveBmp(BinPath("..\\player-window.bmp"));
    EXPECT_TRUE(shown) << std::hex << window.Pixel(80, 200) << " " << window.Pixel(270, 200);

    const std::string bmp = BinPath("..\\player-snapshot.bmp");
    const std::string jpeg = BinPath("..\\player-snapshot.jpg");
    DeleteFileA(bmp.c_str());
    DeleteFileA(jpeg.c_str());
    ASSERT_EQ(api.SnapShot(player, bmp.c_str(), 1), 0);
    ASSERT_EQ(api.SnapShot(player, jpeg.c_str(), 2), 0);
    const auto decoded = [](const std::string& path, Rgb (*decode)(const Bytes&)) {
        Rgb picture;
        EXPECT_TRUE(WaitFor([&] {
            const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            CloseHandle(file);
            picture = decode(ReadFile(path));
            return picture.width > 0;
        })) << path;
        return picture;
    };
    for (const Rgb& picture : {decoded(bmp, DecodeBmp), decoded(jpeg, DecodeJpeg)})
    {
        ASSERT_EQ(picture.width, 176);
        ASSERT_EQ(picture.height, 144);
        EXPECT_TRUE(Near(picture.At(40, 72), kLeft, kTolerance)) << std::hex << picture.At(40, 72);
        EXPECT_TRUE(Near(picture.At(130, 72), kRight, kTolerance)) << std::hex << picture.At(130, 72);
    }
    api.DestroyNimbrel(player);
}

TEST_F(Output, PlaysAToneOnTheSoundDevice)
{
    ASSERT_NE(std::getenv("KORVANE_SOUND_CAPTURE"), nullptr);
    ASSERT_EQ(api.TestAudioSupport(), 1);
    void* const player = api.CreateNimbrel(0, 1);
    ASSERT_EQ(api.InitAudioStream(player, 6), 0);
    ASSERT_EQ(api.StartPlayer(player), 0);
    // About as fast as it plays: the player buffers 400 ms, and real-time play drops what does not fit.
    const Bytes stream = ReadMedia("player-tone.mp2");
    for (size_t offset = 0; offset < stream.size(); offset += 1000)
    {
        ASSERT_EQ(api.InputAudio(player, stream.data() + offset,
                                 static_cast<int>(std::min<size_t>(1000, stream.size() - offset))),
                  0);
        Sleep(40);
    }
    double frequency = 0;
    EXPECT_TRUE(WaitFor([&] {
        frequency = ToneFrequency(Captured(), 48000);
        return std::abs(frequency - 440) < 15;
    })) << frequency
        << " Hz";
    api.DestroyNimbrel(player);
}

/// Decoded audio and queue-drained calls, from the caller's and the audio thread.
struct Blocks
{
    static void OnBlock(const DecodedAudio* block, void* self)
    {
        auto& blocks = *static_cast<Blocks*>(self);
        blocks.pcm.insert(blocks.pcm.end(), block->pcm, block->pcm + block->bytes);
    }
    static void OnDrained(int, void* self) { ++static_cast<Blocks*>(self)->drained; }

    Bytes pcm;
    std::atomic<int> drained = 0;
};

TEST_F(Output, WholeAudioFramesWaitForTheSoundDeviceAndEveryBlockReachesTheCallbackOnce)
{
    // MPEG-1 layer II at 48 kHz and 192 kbit/s: frames of 576 bytes, 1152 samples each. The FIFO holds 400 ms, so the
    // frames of the whole second are offered again and again until the device has played enough.
    const Bytes stream = ReadMedia("player-tone.mp2");
    const Bytes expected = ReadMedia("player-tone.mp2.pcm");
    void* const player = api.CreateNimbrelEx(2, 0, 1);
    Blocks blocks;
    api.NBSetAudioDecodeCallback(player, Blocks::OnBlock, &blocks);
    api.SetAudioDequeCallback(player, Blocks::OnDrained, &blocks);
    ASSERT_EQ(api.InitAudioStream(player, 6), 0);
    api.SetPlayMode(player, 2);
    ASSERT_EQ(api.StartPlayer(player), 0);
    int refused = 0;
    for (size_t offset = 0; offset + 576 <= stream.size(); offset += 576)
    {
        for (;;)
        {
            const int drained = blocks.drained;
            const int result = api.NBInputAudioFrame(player, stream.data() + offset, 576);
            if (result == 0)
                break;
            ASSERT_EQ(result, -3);
            ++refused;
            ASSERT_TRUE(WaitFor([&] { return blocks.drained > drained; }));
        }
    }
    EXPECT_GT(refused, 0);
    // Each block once (the last may still be pending), as ffmpeg decodes them within rounding.
    ASSERT_LE(blocks.pcm.size(), expected.size());
    ASSERT_GE(blocks.pcm.size(), expected.size() - 4608);
    int worst = 0;
    for (size_t i = 0; i + 1 < blocks.pcm.size(); i += 2)
        worst = std::max(worst, std::abs(int16_t(blocks.pcm[i] | blocks.pcm[i + 1] << 8) -
                                         int16_t(expected[i] | expected[i + 1] << 8)));
    EXPECT_LE(worst, 2);
    api.DestroyNimbrel(player);
}

} // namespace
} // namespace test
