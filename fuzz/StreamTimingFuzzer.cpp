#include "decoders/ts/PictureStamps.h"
#include "decoders/ts/StreamClock.h"

#include <cstdlib>

// The transport-stream decoder's timing rules, fed the stamps of a hostile stream: pictures go in with their stamps
// and come out in any order and number, and their times must never go back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StampUnwrapper unwrapper;
    PictureStamps stamps;
    StreamClock clock;
    int64_t last = 0;
    bool started = false;
    const auto next = [&](std::optional<int64_t> stamp, uint8_t rate) {
        // A picture lasts from a tenth of a millisecond to a quarter of a second.
        const int64_t duration = 1'000 + int64_t{rate} * 10'000;
        if (rate & 0x40 && !started)
        {
            clock.Pass(stamp, duration);
            return;
        }
        const std::optional<int64_t> time = clock.Next(stamp, duration);
        if (!time)
            return; // a stamp already had
        if ((!started && *time != 0) || *time < last)
            std::abort();
        started = true;
        last = *time;
    };
    for (size_t at = 0; at < size;)
    {
        const uint8_t operation = data[at++];
        switch (operation % 4)
        {
        case 0: // a picture goes in with a 33-bit stamp
        {
            int64_t stamp = 0;
            for (int byte = 0; byte < 5 && at < size; ++byte)
                stamp = stamp << 8 | data[at++];
            stamps.Add(unwrapper.Unwrap(stamp), operation & 0x10);
            break;
        }
        case 1: // a picture comes out
            next(stamps.Take().stamp, operation);
            break;
        case 2: // a picture without a stamp comes out
            next(std::nullopt, operation);
            break;
        default: // the sequence ends, the stream starts again, or comes from another source
            if (operation & 0x10)
                stamps.EndSequence();
            if (operation & 0x20)
                stamps.Undo();
            if (operation & 0x80)
                stamps.Clear();
            if (operation & 0x40)
                clock.Rebase();
            break;
        }
    }
    return 0;
}
