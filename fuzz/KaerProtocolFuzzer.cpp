// Replies, device messages and datagrams as they come off the network.
#include "kaer/Protocol.h"

#include <cstddef>
#include <cstdint>

// Each reader gets the whole input from its first byte, independent of what the others returned.
// Results are discarded: a run fails only if a reader itself crashes or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteSpan bytes{data, size};
    const auto length = static_cast<int32_t>(size);
    (void)kaer::ReadLoginReply(length, bytes);
    uint8_t code = 0;
    (void)kaer::ReadVideoSizeReply(length, bytes, &code);
    (void)kaer::CheckCommandHeader(bytes);
    (void)kaer::IsValidDatagram(bytes);
    (void)kaer::ReadDiscoveryReply(bytes);
    (void)kaer::ReadTimeRequest(bytes);
    if (const auto media = kaer::ReadMediaMessage(bytes))
        (void)media->chunk.size();
    return 0;
}
