#pragma once

// Codec-library streams written out byte by byte, as a sender frames them.

#include <cstdint>
#include <vector>

namespace test
{

using Bytes = std::vector<uint8_t>;

/// A codec frame: "QXVR", media kind, algorithm code, frame type, 24-bit payload length, width, height, payload.
inline Bytes CodecFrame(uint8_t kind, uint8_t algorithm, uint8_t frameType, const Bytes& payload, uint16_t width = 0,
                        uint16_t height = 0)
{
    const auto length = static_cast<uint32_t>(payload.size());
    Bytes frame{'Q',
                'X',
                'V',
                'R',
                0,
                kind,
                algorithm,
                frameType,
                0,
                static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 8),
                static_cast<uint8_t>(length),
                static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(width),
                static_cast<uint8_t>(height >> 8),
                static_cast<uint8_t>(height)};
    frame.resize(24);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

/// A transport packet: big-endian sequence number and length (header included), two bytes not read, the payload.
inline Bytes Packet(uint32_t sequence, const uint8_t* payload, size_t size, int lengthField = -1)
{
    const auto length = static_cast<uint16_t>(lengthField >= 0 ? lengthField : static_cast<int>(size + 8));
    Bytes packet{static_cast<uint8_t>(sequence >> 24),
                 static_cast<uint8_t>(sequence >> 16),
                 static_cast<uint8_t>(sequence >> 8),
                 static_cast<uint8_t>(sequence),
                 static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length),
                 0,
                 0};
    packet.insert(packet.end(), payload, payload + size);
    return packet;
}

/// The frame cut into packets of at most `piece` payload bytes, numbered from `*sequence` on.
inline std::vector<Bytes> Packets(const Bytes& frame, size_t piece, uint32_t* sequence)
{
    std::vector<Bytes> packets;
    for (size_t offset = 0; offset < frame.size(); offset += piece)
        packets.push_back(Packet((*sequence)++, frame.data() + offset, std::min(piece, frame.size() - offset)));
    return packets;
}

} // namespace test
