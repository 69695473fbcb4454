// Bytes from a streaming server: every parser of its messages, and the client's command encoding read back.

#include "drivers/server/ServerProtocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteSpan bytes{data, size};
    const auto header = ReadOuterHeader(bytes);
    if (header && size >= kOuterHeaderSize)
    {
        // The payload ends at the length the header declares, or at the end of the input if that
        // comes first.
        const ByteSpan payload =
            bytes.subspan(kOuterHeaderSize, std::min<size_t>(header->length, size - kOuterHeaderSize));
        if (const auto command = ReadCommand(payload))
        {
            // The command's data must be a view inside the payload.
            if (command->data.data() < payload.data() ||
                command->data.data() + command->data.size() > payload.data() + payload.size())
                std::abort();
            // The same data goes through each parser, whatever the command number says.
            ReadMediaType(command->data);
            ReadAnnouncement(command->data);
            ReadGuid(command->data);

            // Encoding what was just read and reading it back must give the same number,
            // parameters and data; the outer length counts the bytes after the outer header only.
            const std::vector<uint8_t> encoded =
                EncodeCommand(command->number, command->p1, command->p2, command->data);
            const auto again = ReadOuterHeader(encoded);
            const auto decoded = ReadCommand(ByteSpan{encoded}.subspan(kOuterHeaderSize));
            if (!again || again->kind != FRAME_KIND_COMMAND || again->length != encoded.size() - kOuterHeaderSize ||
                !decoded || decoded->number != command->number || decoded->p1 != command->p1 ||
                decoded->p2 != command->p2 || !std::ranges::equal(decoded->data, command->data))
                std::abort();
        }
    }
    // The whole input is also parsed directly, so these two parsers are reached without a valid
    // outer header or command in front.
    if (const auto type = ReadMediaType(bytes))
    {
        if (type->format.size() + kWireMediaTypeSize > size)
            std::abort();
    }
    if (const auto announcement = ReadAnnouncement(bytes))
    {
        if (announcement->destIp.size() > kAddressFieldSize || announcement->localIp.size() > kAddressFieldSize)
            std::abort();
    }
    return 0;
}
