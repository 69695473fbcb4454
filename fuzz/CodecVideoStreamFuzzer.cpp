/*
 * Cuts the input into chunks of 1 to 64 bytes, feeds them to one packet stream and takes out the
 * frames found after each chunk.
 */
#include "player/nimbrel/CodecFraming.h"

#include <cstddef>
#include <cstdint>

// A byte stream of codec-library video, cut into chunks by the input's own bytes, then drained of frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept between runs, so the Reset below is what makes a run independent of the previous one.
    static framing::VideoPacketStream stream;
    stream.Reset();
    size_t offset = 0;
    while (offset < size)
    {
        const size_t chunk = std::min<size_t>(1 + data[offset] % 64, size - offset);
        const ByteSpan bytes{data + offset, chunk};
        if (framing::VideoPacketStream::StartsKeyFrame(bytes))
            stream.Reset();
        stream.Input(bytes, [](uint32_t, uint32_t) {});
        while (const auto frame = stream.Frames().FindFrame(framing::kMediaVideo))
        {
            if (frame->payload.data() + frame->payload.size() > stream.Frames().Bytes().data() + stream.Frames().Held())
                __builtin_trap();
            // Without the drop, FindFrame would meet the same frame again.
            stream.Frames().DropFront(frame->size());
        }
        offset += chunk;
    }
    return 0;
}
