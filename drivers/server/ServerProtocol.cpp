/*
 * Turns received bytes into protocol structures and client commands into bytes. The readers take
 * fields in wire order and test Ok() once at the end, so a short input gives nullopt rather than a
 * half-filled result. Spans in the results point into the caller's buffer and last no longer than
 * it does.
 */
#include "drivers/server/ServerProtocol.h"

namespace
{

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, whatever the host's byte order: 1002 (0x3EA) goes out as EA 03 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

std::optional<DriverFrameHeader> ReadOuterHeader(ByteSpan bytes)
{
    ByteReader in{bytes};
    DriverFrameHeader header{};
    header.kind = in.I32();
    header.length = in.U32();
    header.time = in.I64();
    header.sync = in.I32();
    in.Skip(4);
    if (!in.Ok())
        return std::nullopt;
    return header;
}

std::optional<Command> ReadCommand(ByteSpan payload)
{
    ByteReader in{payload};
    Command command{};
    command.number = in.I32();
    const int32_t length = in.I32();
    command.p1 = in.I32();
    command.p2 = in.I32();
    // A negative length must be refused before the cast, which would turn −1 into the largest
    // size_t. Bytes beyond the claimed length are ignored.
    if (!in.Ok() || length < 0)
        return std::nullopt;
    command.data = in.Bytes(static_cast<size_t>(length));
    if (!in.Ok())
        return std::nullopt;
    return command;
}

// Leaves the check to the caller, so that several GUIDs can be read in a row and tested together.
WireGuid ReadGuid(ByteReader& in)
{
    WireGuid guid{};
    guid.data1 = in.U32();
    guid.data2 = in.U16();
    guid.data3 = in.U16();
    for (uint8_t& byte : guid.data4)
        byte = in.U8();
    return guid;
}

std::optional<WireGuid> ReadGuid(ByteSpan data)
{
    ByteReader in{data};
    const WireGuid guid = ReadGuid(in);
    if (!in.Ok())
        return std::nullopt;
    return guid;
}

std::optional<WireMediaType> ReadMediaType(ByteSpan data)
{
    ByteReader in{data};
    WireMediaType type{};
    type.majortype = ReadGuid(in);
    type.subtype = ReadGuid(in);
    type.fixedSizeSamples = in.I32();
    type.temporalCompression = in.I32();
    type.sampleSize = in.U32();
    type.formattype = ReadGuid(in);
    in.Skip(4); // pUnk of the sender's process
    // Kept unchecked until Bytes has tried to take that many; with 0 the 72 fixed bytes suffice.
    const uint32_t formatSize = in.U32();
    in.Skip(4); // pbFormat of the sender's process
    type.format = in.Bytes(formatSize);
    if (!in.Ok())
        return std::nullopt;
    return type;
}

std::optional<Announcement> ReadAnnouncement(ByteSpan data)
{
    ByteReader in{data};
    Announcement announcement;
    announcement.destIp = in.Text(kAddressFieldSize);
    announcement.destPort = in.I32();
    announcement.localIp = in.Text(kAddressFieldSize);
    if (!in.Ok())
        return std::nullopt;
    return announcement;
}

// With 4 bytes of data the outer length is 20, the inner one 4, and the message 44 bytes.
std::vector<uint8_t> EncodeCommand(int32_t number, int32_t p1, int32_t p2, ByteSpan data)
{
    std::vector<uint8_t> message;
    message.reserve(kOuterHeaderSize + kCommandHeaderSize + data.size());
    PutU32(message, static_cast<uint32_t>(FRAME_KIND_COMMAND));
    PutU32(message, static_cast<uint32_t>(kCommandHeaderSize + data.size()));
    message.resize(kOuterHeaderSize); // time, sync and the padding are 0
    PutU32(message, static_cast<uint32_t>(number));
    PutU32(message, static_cast<uint32_t>(data.size()));
    PutU32(message, static_cast<uint32_t>(p1));
    PutU32(message, static_cast<uint32_t>(p2));
    message.insert(message.end(), data.begin(), data.end());
    return message;
}
