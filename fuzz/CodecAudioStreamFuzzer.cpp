#include "player/nimbrel/CodecFraming.h"

#include <cstddef>
#include <cstdint>

// Codec-library audio with and without transport packets, cut into chunks by the input's own bytes; every frame found
// is dropped, as the decoders do, or kept once, as a refused block is.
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
        stream.Input({data + offset, chunk});
        while (const auto frame = stream.FindFrame())
        {
            if (frame->size() > stream.Held())
                __builtin_trap();
            stream.DropBlock();
        }
        offset += chunk;
    }
    return 0;
}
