// Speed of the player's motion-compensating deinterlacer on 720 x 576 beside the ffmpeg program's yadif on one
// thread, which the caller timed over the same frames and gives as "--yadif" (frames a second of its processor time).
//
//   deinterlace_bench.exe --yadif FPS [--seconds N]

#include "bench/Bench.h"
#include "player/nimbrel/Deinterlace.h"
#include "tests/support/Support.h"

#include <algorithm>

int main(int argc, char** argv)
{
    constexpr int kWidth = 720, kHeight = 576;
    constexpr size_t kPicture = size_t{kWidth} * kHeight * 3 / 2;
    const double seconds = bench::Budget(argc, argv, 10);
    const double yadif = bench::Option(argc, argv, "yadif", 0);
    test::Bytes clip = test::ReadMedia("bench-interlaced.yuv");
    const size_t frames = clip.size() / kPicture;
    if (frames == 0 || yadif <= 0)
    {
        std::fprintf(stderr, "needs the interlaced clip and --yadif\n");
        return 1;
    }

    DeintFilter* filter = nullptr;
    if (deint_create_filter(0, &filter) != 0 || !filter)
        return 1;
    const DeintFormat format{kWidth, kHeight, kWidth, 0};
    double best = 0;
    for (const double end = bench::Now() + seconds; bench::Now() < end;)
    {
        // A turn of a second at least, since a thread's time may be counted in steps of 10 ms.
        const double start = bench::ThreadSeconds();
        size_t done = 0;
        double used = 0;
        for (size_t index = 0; (used = bench::ThreadSeconds() - start) < 1; index = (index + 1) % frames, ++done)
        {
            uint8_t* y = clip.data() + index * kPicture;
            const DeintPlanes source{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4};
            DeintFormat out{};
            DeintPlanes* result = nullptr;
            if (filter->Process(&format, &source, &out, &result) != 0)
                return 1;
        }
        best = std::max(best, double(done) / used);
    }
    filter->Release();
    bench::Compare("deinterlacing 720x576, motion-compensating", best, yadif, "frames/s", 1.0);
    return 0;
}
