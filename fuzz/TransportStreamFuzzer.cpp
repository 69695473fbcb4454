/*
 * Walks arbitrary bytes packet by packet through the transport-stream parser and hands each
 * payload that opens a unit to the PES parser, aborting when either reports a range outside its
 * input.
 */
#include "codecs/mpeg2_ts/Mpeg2Ts.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TsPacketInfo packet{};
    for (size_t cursor = 0; cursor < size;)
    {
        // The -1 makes the check below abort when the parser returns without storing a count.
        int consumed = -1;
        const int result = mpeg2_parse_ts(data + cursor, static_cast<int>(size - cursor), &packet, &consumed);
        if (consumed < 0 || cursor + static_cast<size_t>(consumed) > size)
            std::abort();
        cursor += static_cast<size_t>(consumed);
        if (result != 0)
            break;
        const uint8_t* end = data + size;
        if (packet.payloadLength < 0 || packet.payload + packet.payloadLength > end)
            std::abort();
        if (packet.unitStart && packet.payloadLength > 0)
        {
            PesInfo pes;
            int header = 0;
            if (mpeg2_parse_pes(packet.payload, packet.payloadLength, &header, &pes) == 0 &&
                (pes.data + pes.dataLength != packet.payload + packet.payloadLength || pes.dataLength < 0))
                std::abort();
        }
    }
    return 0;
}
