#include "player/nimbrel/VideoPlayer.h"
#include "player/nimbrel/ShareBuf.h"
#include "tests/player/nimbrel/Picture.h"
#include "tests/support/Support.h"
#include "tests/support/Window.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace test
{
namespace
{

constexpr int kSlotSize = 829492;
constexpr int kHeadSize = 52;

struct RingDeleter
{
    void operator()(SlotRing* ring) const { DestroySlotRing(ring); }
};
using Ring = std::unique_ptr<SlotRing, RingDeleter>;

/// Stores a picture into the next frame slot as the decode side does: its head, then compact planes.
void Store(SlotRing* ring, const Picture& picture, int32_t stamp = 0, bool stamped = false)
{
    uint8_t* slot = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (slot = GetWriteSlot(ring)) != nullptr; }, std::chrono::seconds{10}));
    DecodedFrame head = picture.frame;
    const int width = head.width, height = head.height;
    head.plane_y = slot + kHeadSize;
    head.plane_u = head.plane_y + width * height;
    head.plane_v = head.plane_u + width / 2 * (height / 2);
    head.stride_y = width;
    head.stride_uv = width / 2;
    head.stamped = stamped;
    head.stamp[0] = stamp;
    head.stamp[1] = stamp + 1;
    for (int row = 0; row < height; ++row)
        std::memcpy(head.plane_y + row * width, picture.y.data() + row * picture.frame.stride_y, width);
    for (int row = 0; row < height / 2; ++row)
    {
        std::memcpy(head.plane_u + row * width / 2, picture.u.data() + row * picture.frame.stride_uv, width / 2);
        std::memcpy(head.plane_v + row * width / 2, picture.v.data() + row * picture.frame.stride_uv, width / 2);
    }
    std::memcpy(slot, &head, sizeof head);
    CommitSlot(ring, kHeadSize);
}

int Queued(SlotRing* ring)
{
    int queued = 0;
    GetSlotCount(ring, &queued);
    return queued;
}

Picture Plain(uint8_t y, uint8_t u, uint8_t v, int width = 320, int height = 240)
{
    return Picture{width, height, [=](int plane, int, int) { return plane == 0 ? y : plane == 1 ? u : v; }};
}

struct Draws
{
    static void Count(void* user, HDC dc)
    {
        if (dc)
            ++static_cast<Draws*>(user)->count;
    }
    std::atomic<int> count{0};
};

class Display : public testing::Test
{
protected:
    /// Stores `picture` and, once it is shown, holds the display still while `check` reads the window back. Under
    /// Wine the display thread's blit and this thread's GetPixel share one connection to the X server; when an X
    /// error reaches the blit's thread while a read-back waits for its reply, Xlib blocks both threads for good. The
    /// player stops between pictures, so a read-back made while it is stopped meets no blit.
    bool ShowAndCheck(const Picture& picture, const std::function<bool()>& check)
    {
        Store(ring.get(), picture);
        if (!WaitFor([&] { return Queued(ring.get()) == 0; }, std::chrono::seconds{10}))
            return false;
        player->Stop();
        const bool seen = check();
        player->PostPlay();
        return seen;
    }

    Ring ring{CreateSlotRing(kSlotSize, 20)};
    std::unique_ptr<VideoPlayer> player{VideoPlayer::Create(ring.get())};
};

TEST_F(Display, ShowsThePictureWithItsOsdText)
{
    ASSERT_TRUE(player);
    Window window{60, 60, 320, 240};
    player->PostWindow(window.Handle());
    const char text[] = "KORVANE 12:34";
    player->PostOsdText(1, text, sizeof text - 1);
    player->PostOsdPosition(1, 1, RGB(255, 255, 0), 20, 20);
    player->PostOsdPosition(-2, 1, RGB(255, 255, 255), -100, -30);
    const Picture blue = Plain(41, 240, 110);

    const auto yellowText = [&] {
        for (int y = 20; y < 60; y += 1)
            for (int x = 20; x < 160; x += 1)
                if (Near(window.Pixel(x, y), RGB(255, 255, 0), 60))
                    return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            return ShowAndCheck(blue, [&] { return Near(window.Pixel(160, 160), RGB(0, 0, 255), 40) && yellowText(); });
        },
        std::chrono::seconds{30}));
    player->Stop();
    if (const char* path = std::getenv("KORVANE_SCREENSHOT"))
        window.SaveBmp(std::string{"Z:"} + path);
    EXPECT_TRUE(Near(window.Pixel(300, 120), RGB(0, 0, 255), 40)) << "the picture fills the window";
}

TEST_F(Display, PlacesOsdTextByItsCodesAndPullsItBackInsideTheWindow)
{
    ASSERT_TRUE(player);
    Window window{60, 60, 320, 240};
    player->PostWindow(window.Handle());
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    // Half the client width across; one pixel above the bottom and one left of the right edge, where only their
    // first pixel line or column would show if they were not pulled back inside.
    player->PostOsdText(1, "HALF", 4);
    player->PostOsdPosition(1, 1, kYellow, 0x7F320000, 100);
    player->PostOsdText(2, "BOTTOM", 6);
    player->PostOsdPosition(2, 1, kYellow, 20, -1);
    player->PostOsdText(3, "RIGHT", 5);
    player->PostOsdPosition(3, 1, kYellow, 319, 20);
    const Picture blue = Plain(41, 240, 110);

    const auto yellowIn = [&](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += Near(window.Pixel(x, y), kYellow, 60) ? 1 : 0;
        return count;
    };
    const bool shown = WaitFor(
        [&] {
            return ShowAndCheck(blue, [&] {
                return Near(window.Pixel(160, 60), RGB(0, 0, 255), 40) && yellowIn(160, 100, 240, 130) >= 10 &&
                       yellowIn(20, 200, 120, 240) >= 10 && yellowIn(240, 20, 320, 50) >= 10;
            });
        },
        std::chrono::seconds{30});
    player->Stop();
    EXPECT_TRUE(shown) << yellowIn(160, 100, 240, 130) << " half, " << yellowIn(20, 200, 120, 240) << " bottom, "
                       << yellowIn(240, 20, 320, 50) << " right";
    EXPECT_EQ(yellowIn(100, 100, 158, 130), 0) << "the half-width text starts at half the width";
}

TEST_F(Display, StepsOneFrameWhilePausedAndKeepsItsPlayTime)
{
    ASSERT_TRUE(player);
    Window window{60, 60, 160, 120, false};
    Draws draws;
    player->PostWindow(window.Handle());
    player->PostDrawCallback(&draws, Draws::Count);
    // The stop is waited for, so the messages before it have been handled, and nothing plays from here on.
    player->Stop();
    player->PostPause();
    for (int32_t stamp : {100, 200, 300})
        Store(ring.get(), Plain(128, 128, 128, 64, 48), stamp, true);
    player->PostShowNext();
    // The play time is taken after the OSD and the draw callback.
    ASSERT_TRUE(WaitFor([&] { return draws.count == 1 && player->GetPlayTime() == 100; }));
    int time[2] = {};
    EXPECT_EQ(player->GetPlayTimeEx(time), 0);
    EXPECT_EQ(time[0], 100);
    EXPECT_EQ(time[1], 101);
    EXPECT_EQ(player->GetPlayTime(), 100);
    Sleep(200);
    EXPECT_EQ(draws.count, 1) << "paused: nothing more is shown";
    EXPECT_EQ(Queued(ring.get()), 2);

    player->PostPlay();
    ASSERT_TRUE(WaitFor([&] { return Queued(ring.get()) == 0 && player->GetPlayTime() == 300; }));
    player->Stop();
    const int drawn = draws.count;
    player->PostShowCurrent();
    EXPECT_TRUE(WaitFor([&] { return draws.count == drawn + 1; })) << "the last frame stays drawable after a stop";
}

TEST_F(Display, SnapshotsTheLastShownFrameOnly)
{
    ASSERT_TRUE(player);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string early = std::string{folder} + "early.bmp", late = std::string{folder} + "late.bmp";
    player->PostSnapshot(early.c_str(), 1);
    Store(ring.get(), Plain(200, 128, 128, 64, 48));
    ASSERT_TRUE(WaitFor([&] { return Queued(ring.get()) == 0; }));
    player->PostSnapshot(late.c_str(), 1);
    // The stop is waited for, so the snapshot before it has been written whole: the file exists before it is filled.
    player->Stop();
    ASSERT_NE(GetFileAttributesA(late.c_str()), INVALID_FILE_ATTRIBUTES);
    const Bytes file = ReadFile(late);
    ASSERT_EQ(file.size(), 54u + 64 * 3 * 48);
    EXPECT_EQ(file[54], 200);
    EXPECT_EQ(GetFileAttributesA(early.c_str()), INVALID_FILE_ATTRIBUTES) << "no picture, no file";
    DeleteFileA(late.c_str());
}

TEST_F(Display, TheLastShownFrameOutlivesAStopWhileNewFramesArrive)
{
    ASSERT_TRUE(player);
    Store(ring.get(), Plain(60, 128, 128, 64, 48));
    ASSERT_TRUE(WaitFor([&] { return Queued(ring.get()) == 0; }));
    player->Stop();
    // The stop moved the shown frame to the ring's first slot; the slot it was shown from is refilled now.
    for (int frame = 0; frame < 20; ++frame)
        Store(ring.get(), Plain(220, 128, 128, 64, 48));
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string{folder} + "after-stop.bmp";
    player->PostSnapshot(path.c_str(), 1);
    ASSERT_TRUE(WaitFor([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    Bytes file;
    ASSERT_TRUE(WaitFor([&] { return (file = ReadFile(path)).size() == 54u + 64 * 3 * 48; }));
    EXPECT_EQ(file[54], 60);
    EXPECT_EQ(file.back(), 60);
    DeleteFileA(path.c_str());
}

TEST_F(Display, WithoutAWindowTakesFramesButDrawsNothing)
{
    ASSERT_TRUE(player);
    Draws draws;
    player->PostDrawCallback(&draws, Draws::Count);
    player->PostOsdPosition(-1, 1, RGB(255, 0, 0), 0, 0);
    for (int frame = 0; frame < 3; ++frame)
        Store(ring.get(), Plain(100, 128, 128, 64, 48));
    ASSERT_TRUE(WaitFor([&] { return Queued(ring.get()) == 0; }));
    Sleep(100);
    EXPECT_EQ(draws.count, 0);
}

TEST_F(Display, RefusesOsdRequestsOutOfRange)
{
    ASSERT_TRUE(player);
    EXPECT_EQ(player->PostOsdPosition(7, 1, 0, 0, 0), -1);
    EXPECT_EQ(player->PostOsdText(0, "x", 1), -1);
    EXPECT_EQ(player->PostOsdText(2, "x", 300), -1);
    EXPECT_EQ(player->PostOsdText(2, "abc", 3), 0);
    EXPECT_FALSE(VideoPlayer::Create(nullptr));
}

} // namespace
} // namespace test
