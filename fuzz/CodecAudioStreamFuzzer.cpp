#include "player/nimbrel/CodecFraming.h"

#include <cstddef>
#include <cstdint>

// Codec-library audio with and without transport packets, cut into chunks by the input's own bytes; every frame found
// is found again, as a refused block is, and then dropped, as the decoders do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static framing::AudioPacketStream packets{true};
    static framing::AudioPacketStream frames{false};
    framing::AudioPacketStream& stream = data[0] & 1 ? packets : frames;
    stream.Reset();
    size_t offset = 1;
    while (offset < size)
    {
        const size_t chunk = std::min<size_t>(1 + data[offset] % 96, size - offset);
        // Whole frames without packets are given as such now and then, as the whole-frame input does.
        if (&stream == &frames && data[offset] & 0x80)
            stream.InputFrame({data + offset, chunk});
        else
            stream.Input({data + offset, chunk});
        while (const auto frame = stream.FindFrame())
        {
            if (frame->size() > stream.Held())
                __builtin_trap();
            // A block found again without being dropped is the same block, and keeps its report mark.
            stream.MarkBlockReported();
            const auto again = stream.FindFrame();
            if (!again || again->size() != frame->size() || !stream.BlockReported())
                __builtin_trap();
            stream.DropBlock();
            if (stream.BlockReported())
                __builtin_trap();
        }
        offset += chunk;
    }
    return 0;
}
