// Media chunks of any shape and cut into the channel stream's reassembly, and the packet splitting under it.
#include "kaer/StreamAssembler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Audio goes out as packets of a header and at least a start code; a joined frame never passes 64 KiB.
    kaer::CStreamAssembler assembler{[](void*, ByteSpan packet, bool, uint8_t type) {
                                         if (packet.size() < kaer::kPacketProbeSize ||
                                             (type <= kaer::kLastVideoType && packet.size() > kaer::kStreamBufferSize))
                                             __builtin_trap();
                                         volatile uint8_t sink = packet.back();
                                         (void)sink;
                                     },
                                     nullptr};
    assembler.Allocate();
    // The first byte of each piece says how long the next chunk is.
    ByteSpan rest{data, size};
    while (!rest.empty())
    {
        const size_t length = std::min<size_t>(rest.size() - 1, rest[0] * 37u);
        assembler.Reassemble(rest.subspan(1, length));
        rest = rest.subspan(1 + length);
        if (!rest.empty() && rest[0] == 0xFE)
        {
            assembler.Free();
            assembler.Allocate();
        }
    }
    return 0;
}
