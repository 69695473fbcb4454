#include "decoders/ts/AudioFrames.h"

#include <algorithm>
#include <cstdlib>

// The transport-stream decoder's cutting of sound frames, fed a hostile stream in pieces with stamps and losses:
// every frame it hands on is one whole frame by its own header, and what it holds stays bounded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioFrames frames;
    int64_t stamp = 0;
    for (size_t at = 0; at < size;)
    {
        const uint8_t operation = data[at++];
        const size_t piece = std::min<size_t>(size - at, operation & 0x3F);
        if (operation & 0x40)
            frames.Lose();
        frames.Add({data + at, piece}, operation & 0x80 ? std::optional<int64_t>{++stamp} : std::nullopt);
        at += piece;
        while (const auto frame = frames.Next())
        {
            if (frame->bytes.empty() || AudioFrames::FrameLength(frame->bytes) != frame->bytes.size())
                std::abort();
        }
    }
    return 0;
}
