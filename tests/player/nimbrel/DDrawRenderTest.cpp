/*
 * Runs DDrawRender against a fake DirectDraw that notes surfaces, locks and blits in a DrawLog,
 * and once against the real one. A test on the fake calls Start with the FourCCs the device is to
 * offer, renders synthetic pictures, then checks return codes and the log. Failures to simulate
 * are set in that same log before a frame. The log adds up over a whole test, so later
 * expectations are totals, not differences. The real display can only be judged by the window's
 * pixels.
 */
#include "player/nimbrel/DDrawRender.h"
#include "tests/player/nimbrel/FakeDirectDraw.h"
#include "tests/player/nimbrel/Picture.h"
#include "tests/support/Support.h"
#include "tests/support/Window.h"

#include <memory>

namespace test
{
namespace
{

constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

/// Samples that tell planes and positions apart.
uint8_t Ramp(int plane, int x, int y)
{
    // The sum is cut to 8 bits: plane 2 at (17, 9) gives 160 + 51 + 63 = 274, stored as 18.
    return static_cast<uint8_t>(plane * 80 + x * 3 + y * 7);
}

class FakeDisplay : public testing::Test
{
protected:
    // SetWindow comes after Init because it is refused without it. A failing ASSERT leaves only
    // this helper, not the test that called it, so the test's own checks still run.
    void Start(std::vector<DWORD> fourCcs)
    {
        log.fourCcs = std::move(fourCcs);
        UseFakeDirectDraw(&log);
        render = std::make_unique<DDrawRender>(FakeDirectDrawCreate);
        ASSERT_EQ(render->Init(nullptr), 0);
        ASSERT_EQ(render->SetWindow(window.Handle()), 0);
        EXPECT_EQ(log.clipperWindow, window.Handle());
    }

    /// The bytes of a plane as they lie in the surface: `rows` lines of `width` bytes at `pitch`, from `offset`.
    static std::vector<uint8_t> Lines(const std::vector<uint8_t>& surface, size_t offset, int width, int rows,
                                      LONG pitch)
    {
        std::vector<uint8_t> lines;
        for (int row = 0; row < rows; ++row)
        {
            const auto start = surface.begin() + offset + row * pitch;
            lines.insert(lines.end(), start, start + width);
        }
        return lines;
    }

    static std::vector<uint8_t> Compact(const std::vector<uint8_t>& plane, int width, int rows, int stride)
    {
        return Lines(plane, 0, width, rows, stride);
    }

    // Members are destroyed in reverse order, so the render goes while the log and the window that
    // Start handed out still exist. Keep it last.
    Window window{40, 40, 320, 240, false};
    DrawLog log;
    std::unique_ptr<DDrawRender> render;
};

TEST_F(FakeDisplay, PrefersYv12AndLaysOutCrBeforeCb)
{
    Start({kYuy2, kI420, kYv12, kUyvy});
    EXPECT_EQ(render->SurfaceSupport(),
              DDrawRender::kSupportYv12 | DDrawRender::kSupportI420 | DDrawRender::kSupportUyvy);
    const Picture picture{36, 20, Ramp};
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    ASSERT_EQ(log.offscreenSurfaces, std::vector<DWORD>{kYv12});
    ASSERT_EQ(log.blits.size(), 1u);
    const auto& surface = log.blits[0].content;
    const LONG pitch = log.pitch;
    EXPECT_EQ(Lines(surface, 0, 36, 20, pitch), Compact(picture.y, 36, 20, picture.frame.stride_y));
    // The 20 luma lines are followed by two chroma planes of 10 lines at half the pitch. If the
    // pitch were 40, they would begin at 800 and at 800 + 20 × 10 = 1000, with V in the first.
    const size_t first = pitch * 20, second = first + pitch / 2 * 10;
    EXPECT_EQ(Lines(surface, first, 18, 10, pitch / 2), Compact(picture.v, 18, 10, picture.frame.stride_uv));
    EXPECT_EQ(Lines(surface, second, 18, 10, pitch / 2), Compact(picture.u, 18, 10, picture.frame.stride_uv));
    EXPECT_EQ(log.blits[0].flags, DWORD{DDBLT_ASYNC | DDBLT_DDFX});
}

TEST_F(FakeDisplay, WithoutYv12UsesI420WithCbFirst)
{
    Start({kI420});
    const Picture picture{36, 20, Ramp};
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    ASSERT_EQ(log.offscreenSurfaces, std::vector<DWORD>{kI420});
    ASSERT_EQ(log.blits.size(), 1u);
    const size_t first = log.pitch * 20;
    EXPECT_EQ(Lines(log.blits[0].content, first, 18, 10, log.pitch / 2),
              Compact(picture.u, 18, 10, picture.frame.stride_uv));
}

TEST_F(FakeDisplay, WithOnlyUyvyPacksThePicture)
{
    Start({kUyvy});
    // 4 × 2 pixels: Y 10 11 12 13 / 20 21 22 23, Cb 100 101, Cr 200 201.
    const Picture picture{4, 2, [](int plane, int x, int y) {
                              return static_cast<uint8_t>(plane == 0 ? 10 * (y + 1) + x : plane * 100 + x);
                          }};
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    ASSERT_EQ(log.offscreenSurfaces, std::vector<DWORD>{kUyvy});
    ASSERT_EQ(log.blits.size(), 1u);
    // Two pixels take four bytes, Cb Y Cr Y, so a line of 4 is 8 bytes. The picture has one chroma
    // line, which both luma lines use.
    const std::vector<uint8_t> expected{100, 10, 200, 11, 101, 12, 201, 13, 100, 20, 200, 21, 101, 22, 201, 23};
    EXPECT_EQ(Lines(log.blits[0].content, 0, 8, 2, log.pitch), expected);
}

TEST_F(FakeDisplay, WithoutYuvSurfacesDrawsNothing)
{
    Start({kYuy2});
    EXPECT_EQ(render->SurfaceSupport(), 0);
    const Picture picture{36, 20, Ramp};
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    EXPECT_TRUE(log.offscreenSurfaces.empty());
    EXPECT_EQ(log.locks, 0);
}

// Five frames in two sizes must give two offscreen surfaces and five blits, while the one primary
// surface outlives the change of size.
TEST_F(FakeDisplay, MakesTheSurfaceAnewOnlyWhenTheSizeChanges)
{
    Start({kYv12});
    const Picture small{352, 288, Ramp}, large{720, 576, Ramp};
    for (const Picture* picture : {&small, &small, &large, &large, &large})
        EXPECT_EQ(render->RenderFrame(&picture->frame), 0);
    ASSERT_EQ(log.offscreenSizes.size(), 2u);
    EXPECT_EQ(log.offscreenSizes[1].cx, 720);
    EXPECT_EQ(log.offscreenSizes[1].cy, 576);
    EXPECT_EQ(log.blits.size(), 5u);
    EXPECT_EQ(log.primarySurfaces, 1);
}

TEST_F(FakeDisplay, CutsTheClipMarginsFromTheSource)
{
    Start({kYv12});
    render->SetClipArea(8, 8, 8, 8);
    const Picture picture{720, 576, Ramp};
    render->RenderFrame(&picture.frame);
    ASSERT_EQ(log.blits.size(), 1u);
    const RECT& source = log.blits[0].source;
    EXPECT_EQ(source.left, 8);
    EXPECT_EQ(source.top, 8);
    EXPECT_EQ(source.right, 712);
    EXPECT_EQ(source.bottom, 568);
}

// Three locks fail in turn, each costing its frame the blit: a lost surface that Restore brings
// back, a lost one that it cannot, and an unrelated error. The frame after each failure draws
// again, so blits end at 3; only the last two failures add a surface, also ending at 3.
TEST_F(FakeDisplay, ARestoredSurfaceIsKeptAndOneThatCannotBeIsMadeAnew)
{
    Start({kYv12});
    const Picture picture{64, 32, Ramp};
    log.lockError = DDERR_SURFACELOST;
    log.lockFailures = 1;
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    EXPECT_EQ(log.restores, 1);
    EXPECT_TRUE(log.blits.empty());
    render->RenderFrame(&picture.frame);
    EXPECT_EQ(log.offscreenSurfaces.size(), 1u) << "the restored surface serves on";
    EXPECT_EQ(log.blits.size(), 1u);

    log.restoreWorks = false;
    log.lockFailures = 1;
    render->RenderFrame(&picture.frame);
    render->RenderFrame(&picture.frame);
    EXPECT_EQ(log.offscreenSurfaces.size(), 2u);
    EXPECT_EQ(log.blits.size(), 2u);

    log.lockError = DDERR_GENERIC;
    log.lockFailures = 1;
    render->RenderFrame(&picture.frame);
    render->RenderFrame(&picture.frame);
    EXPECT_EQ(log.offscreenSurfaces.size(), 3u) << "any other lock error drops the surface";
    EXPECT_EQ(log.blits.size(), 3u);
}

// Here the lock succeeds and the blit fails. The failing frame still returns 0, the next one makes
// the second primary surface, and only the successful blit is logged.
TEST_F(FakeDisplay, APrimarySurfaceLostForGoodIsMadeAnew)
{
    Start({kYv12});
    const Picture picture{64, 32, Ramp};
    log.restoreWorks = false;
    log.blitError = DDERR_SURFACELOST;
    log.blitFailures = 1;
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    EXPECT_EQ(log.primarySurfaces, 1);
    render->RenderFrame(&picture.frame);
    EXPECT_EQ(log.primarySurfaces, 2);
    EXPECT_EQ(log.blits.size(), 1u);
}

TEST_F(FakeDisplay, AMinimisedWindowIsNotLocked)
{
    Start({kYv12});
    ShowWindow(window.Handle(), SW_SHOWMINNOACTIVE);
    // The window may become iconic only after ShowWindow returns; without the wait the frame could
    // be drawn normally and the test fail by chance.
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window.Handle()) != FALSE; }));
    const Picture picture{64, 32, Ramp};
    EXPECT_EQ(render->RenderFrame(&picture.frame), 0);
    EXPECT_EQ(log.locks, 0);
}

TEST_F(FakeDisplay, RefusesWhatItCannotDraw)
{
    DDrawRender idle{FakeDirectDrawCreate};
    EXPECT_EQ(idle.SetWindow(window.Handle()), -1);
    Start({kYv12});
    Picture packed{16, 16, Ramp};
    packed.frame.format = kFormatUyvy;
    EXPECT_EQ(render->RenderFrame(&packed.frame), -1);
    EXPECT_EQ(render->RenderFrame(nullptr), -1);
}

/// The default display of the launcher, as Wine's DirectDraw gives it.
TEST(RealDisplay, ShowsThePictureInItsColours)
{
    Window window{100, 100, 320, 240};
    DDrawRender render;
    ASSERT_EQ(render.Init(nullptr), 0);
    ASSERT_EQ(render.SetWindow(window.Handle()), 0);
    EXPECT_NE(render.SurfaceSupport() & DDrawRender::kSupportYv12, 0);

    // Quadrants of red, green, blue and white in BT.601 studio range.
    struct Colour
    {
        uint8_t y, u, v;
        COLORREF rgb;
    };
    // For red, 1.164 × (81 − 16) + 1.596 × (240 − 128) is about 254, with green and blue near 0.
    const Colour colours[4] = {{81, 90, 240, RGB(255, 0, 0)},
                               {145, 54, 34, RGB(0, 255, 0)},
                               {41, 240, 110, RGB(0, 0, 255)},
                               {235, 128, 128, RGB(255, 255, 255)}};
    // Numbers the quadrants 0 and 1 along the top, 2 and 3 below, the order of `colours` and
    // `centres`. The middle counts as right or lower: x 160 of 320 gives 1.
    const auto quadrant = [](int x, int y, int width, int height) {
        return (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
    };
    const Picture picture{320, 240, [&](int plane, int x, int y) {
                              // Chroma planes have half the columns and lines, so chroma x 80
                              // becomes 160 and gets the colour of luma x 160.
                              const int scale = plane == 0 ? 1 : 2;
                              const Colour& c = colours[quadrant(x * scale, y * scale, 320, 240)];
                              return plane == 0 ? c.y : plane == 1 ? c.u : c.v;
                          }};
    const POINT centres[4] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
    // The frame is drawn anew on each try, since the window or an asynchronous blit may not have
    // reached the screen when its pixels are read.
    EXPECT_TRUE(WaitFor(
        [&] {
            render.RenderFrame(&picture.frame);
            for (int index = 0; index < 4; ++index)
            {
                if (!Near(window.Pixel(centres[index].x, centres[index].y), colours[index].rgb, 40))
                    return false;
            }
            return true;
        },
        std::chrono::seconds{20}));
    // Read once more outside the wait, so that a timeout names the quadrant and the colour found
    // there.
    for (int index = 0; index < 4; ++index)
    {
        const COLORREF pixel = window.Pixel(centres[index].x, centres[index].y);
        EXPECT_TRUE(Near(pixel, colours[index].rgb, 40)) << "quadrant " << index << ": " << int{GetRValue(pixel)} << ","
                                                         << int{GetGValue(pixel)} << "," << int{GetBValue(pixel)};
    }
}

} // namespace
} // namespace test
