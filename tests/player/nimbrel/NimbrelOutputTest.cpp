// The player's picture and sound output as a client of its exports sees it: on the launcher's virtual display and
// sound device.

#include "tests/player/nimbrel/JpegFile.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"
#include "tests/support/Sound.h"
#include "tests/support/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace test
{
namespace
{

constexpr int kWidth = 352, kHeight = 288;
constexpr COLORREF kOsdColour = RGB(255, 255, 0);

/// The first picture of the still clip as the ffmpeg program converts it: R, G, B rows, top first. It expands the
/// studio range of the luma, which the player's conversion and the display's do not, so a right picture is some 15
/// a channel away from it on average, and a wrong one far more.
struct Expected
{
    Expected() : rgb{ReadMedia("output-still.rgb")} {}
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * kWidth + x) * 3]; }
    Bytes rgb;
};

/// Mean difference per channel between `pixel` (R, G, B at x, y for every sampled point) and the expected picture.
template <class Pixel>
double MeanDifference(const Expected& expected, Pixel pixel)
{
    double sum = 0;
    int count = 0;
    for (int y = 4; y < kHeight; y += 12)
        for (int x = 4; x < kWidth; x += 12)
        {
            uint8_t actual[3];
            pixel(x, y, actual);
            for (int channel = 0; channel < 3; ++channel)
                sum += std::abs(int{actual[channel]} - int{expected.At(x, y)[channel]});
            count += 3;
        }
    return sum / count;
}

Bytes ReadBmpRows(const std::string& path, int* width, int* height)
{
    const Bytes file = ReadFile(path);
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return {};
    std::memcpy(width, &file[18], 4);
    std::memcpy(height, &file[22], 4);
    const int rowSize = (*width * 3 + 3) & ~3;
    // The display thread may still be writing it.
    if (*width <= 0 || *height <= 0 || file.size() < 54 + size_t(rowSize) * *height)
        return {};
    Bytes rgb;
    for (int y = 0; y < *height; ++y)
    {
        const uint8_t* row = &file[54 + size_t(*height - 1 - y) * rowSize];
        for (int x = 0; x < *width; ++x)
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return rgb;
}

class NimbrelOutput : public testing::Test
{
protected:
    NimbrelApi api;
};

TEST_F(NimbrelOutput, AWindowShowsTheStreamInItsColoursWithOsdTextAndSnapshotsDecodeToIt)
{
    ASSERT_EQ(api.TestVideoSupport(), 1);
    const Expected expected;
    ASSERT_EQ(expected.rgb.size(), size_t{kWidth} * kHeight * 3);
    Window window{80, 80, kWidth, kHeight};
    const Player player{api, 1, 0};
    ASSERT_EQ(api.InitVideoStream(player.Get(), 10), 0);
    ASSERT_EQ(api.SetDisplayWnd(player.Get(), window.Handle()), 0);
    const char text[] = "KORVANE OSD";
    ASSERT_EQ(api.SetOSD(player.Get(), 1, text, sizeof text - 1), 0);
    ASSERT_EQ(api.ShowOSD(player.Get(), 1, 1, kOsdColour, 12, 12), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    const Bytes stream = ReadMedia("output-still.h264");
    for (size_t offset = 0; offset < stream.size(); offset += 2048)
    {
        const int size = static_cast<int>(std::min<size_t>(2048, stream.size() - offset));
        ASSERT_TRUE(WaitFor([&] { return api.InputVideo(player.Get(), stream.data() + offset, size) == 0; }));
    }

    const auto onScreen = [&](int x, int y, uint8_t* rgb) {
        const COLORREF colour = window.Pixel(x, y);
        rgb[0] = GetRValue(colour);
        rgb[1] = GetGValue(colour);
        rgb[2] = GetBValue(colour);
    };
    // Text pixels: the OSD colour where the picture has another.
    const auto osdPixels = [&] {
        int count = 0;
        for (int y = 12; y < 40; ++y)
            for (int x = 12; x < 140; ++x)
                if (Near(window.Pixel(x, y), kOsdColour, 40) &&
                    !Near(RGB(expected.At(x, y)[0], expected.At(x, y)[1], expected.At(x, y)[2]), kOsdColour, 80))
                    ++count;
        return count;
    };
    // Under Wine the display thread's blit and this thread's GetPixel share one connection to the X server, and an X
    // error that reaches the blit while a read-back waits for its reply blocks both for good. So the window is read
    // only while the player is stopped: the stop is waited for, and a stopped display draws nothing more.
    static std::atomic<int> draws;
    draws = 0;
    ASSERT_EQ(api.SetVideoDrawCallback(player.Get(), nullptr, [](void*, HDC) { ++draws; }), 0);
    double difference = 0;
    int textPixels = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            api.StartPlayer(player.Get());
            const int before = draws;
            api.ShowCurrentFrame(player.Get());
            const bool drawn = WaitFor([&] { return draws > before; }, std::chrono::seconds{5});
            api.StopPlayer(player.Get());
            if (!drawn)
                return false;
            difference = MeanDifference(expected, onScreen);
            textPixels = osdPixels();
            return difference < 20 && textPixels >= 20;
        },
        std::chrono::seconds{30}))
        << "mean difference " << difference << ", " << textPixels << " text pixels";
    if (const char* path = std::getenv("KORVANE_SCREENSHOT"))
        window.SaveBmp(std::string{"Z:"} + path);

    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string bmp = std::string{folder} + "snapshot.bmp", jpeg = std::string{folder} + "snapshot.jpg";
    ASSERT_EQ(api.SnapShot(player.Get(), bmp.c_str(), 1), 0);
    ASSERT_EQ(api.SnapShot(player.Get(), jpeg.c_str(), 2), 0);
    for (const std::string& path : {bmp, jpeg})
    {
        int width = 0, height = 0;
        Bytes rgb;
        ASSERT_TRUE(WaitFor([&] {
            if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
                return false;
            rgb = path == bmp ? ReadBmpRows(path, &width, &height) : DecodeJpeg(path, &width, &height);
            return rgb.size() == size_t{kWidth} * kHeight * 3;
        })) << path;
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        const double fileDifference = MeanDifference(
            expected, [&](int x, int y, uint8_t* out) { std::memcpy(out, &rgb[(size_t(y) * kWidth + x) * 3], 3); });
        EXPECT_LT(fileDifference, 20) << path;
        DeleteFileA(path.c_str());
    }
}

TEST_F(NimbrelOutput, AnMp3ToneComesOutOfTheSoundDevice)
{
    ASSERT_EQ(api.TestAudioSupport(), 1);
    const Player player{api, 0, 1};
    ASSERT_EQ(api.InitAudioStream(player.Get(), 6), 0);
    // Waiting play: a block that the sound buffer cannot take yet waits in the decoder.
    ASSERT_EQ(api.SetPlayMode(player.Get(), 2), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    const Bytes stream = ReadMedia("player-tone.mp3");
    for (size_t offset = 0; offset < stream.size(); offset += 500)
    {
        const int size = static_cast<int>(std::min<size_t>(500, stream.size() - offset));
        ASSERT_TRUE(WaitFor([&] { return api.InputAudio(player.Get(), stream.data() + offset, size) == 0; }));
    }
    std::vector<int16_t> played;
    EXPECT_TRUE(WaitFor(
        [&] {
            played = Captured();
            return ToneFrequency(played, 48000) > 0;
        },
        std::chrono::seconds{20}));
    EXPECT_NEAR(ToneFrequency(played, 48000), 660, 15);
}

} // namespace
} // namespace test
