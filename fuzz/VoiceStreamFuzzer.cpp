#include "player/nimbrel/CodecFraming.h"

#include <cstddef>
#include <cstdint>

// Voice bytes at the player's side, cut into chunks by the input's own bytes, drained of frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static framing::VoiceStream stream;
    stream.Reset();
    size_t offset = 0;
    while (offset < size)
    {
        const size_t chunk = std::min<size_t>(1 + data[offset] % 32, size - offset);
        stream.Input({data + offset, chunk});
        while (const auto frame = stream.FindFrame())
        {
            if (frame->size() < framing::VoiceStream::kHeaderSize || frame->size() > stream.Held() ||
                (*frame)[0] != 0x00 || (*frame)[1] != 0x01)
                __builtin_trap();
            stream.DropFront(frame->size());
        }
        offset += chunk;
    }
    return 0;
}
