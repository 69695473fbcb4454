#include "tests/support/libmplayer/LibMplayer.h"
#include "tests/support/Host.h"

namespace test
{
namespace
{

TEST(LibMplayerDouble, MedianDeinterlacingKeepsEvenLinesAndSmoothsOddOnes)
{
    const win::Library library = Load("libmplayer.dll");
    const auto context = win::FindExport<decltype(&pp_get_context)>(library.Get(), "pp_get_context");
    const auto postprocess = win::FindExport<decltype(&pp_postprocess)>(library.Get(), "pp_postprocess");
    const auto free = win::FindExport<decltype(&pp_free_context)>(library.Get(), "pp_free_context");
    ASSERT_TRUE(context && postprocess && free && GetProcAddress(library.Get(), "init_mplayer"));
    EXPECT_EQ(context(0, 4, 0), nullptr);

    // A 4x4 picture: luma lines 10, 200, 30, 40; chroma lines 5, 250.
    Bytes y{10, 10, 10, 10, 200, 200, 200, 200, 30, 30, 30, 30, 40, 40, 40, 40}, u{5, 5, 250, 250}, v = u;
    Bytes outY(16), outU(4), outV(4);
    const uint8_t* source[] = {y.data(), u.data(), v.data()};
    uint8_t* target[] = {outY.data(), outU.data(), outV.data()};
    const int strides[] = {4, 2, 2};
    const PostprocessMode mode{kMedianDeinterlace, kMedianDeinterlace, 0, 16, 234, 0.01f, {700, 1500, 3000}, 32, 39, 0};
    void* const handle = context(4, 4, 0);
    ASSERT_NE(handle, nullptr);
    postprocess(source, strides, target, strides, 4, 4, nullptr, 0, &mode, handle, 1);
    free(handle);
    EXPECT_EQ(outY, (Bytes{10, 10, 10, 10, 30, 30, 30, 30, 30, 30, 30, 30, 40, 40, 40, 40}))
        << "line 1 the median of 10, 200, 30; the last line has no line below and stays";
    EXPECT_EQ(outU, u);
}

} // namespace
} // namespace test
