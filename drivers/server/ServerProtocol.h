#pragma once

// The streaming server's protocol over TCP: every message is a 24-byte header in FrameHeader layout and a payload;
// a command's payload is a 16-byte command header and its data. Little-endian throughout. docs/streaming-server.md
// has the tables. Nothing here includes a Windows header, so that the parsers build natively for fuzzing.

#include "plugin/ByteReader.h"
#include "plugin/ConnectionBlock.h"
#include "plugin/FrameHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int32_t FRAME_KIND_COMMAND = 1002;

enum ServerCommand : int32_t
{
    SRV_CMD_GET_AUDIO_TYPE = 1001,  ///< client: asks for 1002
    SRV_CMD_AUDIO_TYPE = 1002,      ///< server: media-type data
    SRV_CMD_GET_VIDEO_TYPE = 1003,  ///< client: asks for 1004
    SRV_CMD_VIDEO_TYPE = 1004,      ///< server: media-type data
    SRV_CMD_ACK = 1005,             ///< client
    SRV_CMD_STREAMS = 1006,         ///< server: p1 the stream mask
    SRV_CMD_GET_CONNECTION = 1009,  ///< server: asks for 1010
    SRV_CMD_CONNECTION = 1010,      ///< client: the ConnectionBlock as data
    SRV_CMD_MULTICAST_ACK = 1015,   ///< client
    SRV_CMD_DECODER_GUID = 1016,    ///< server: 16 bytes of GUID
    SRV_CMD_PTZ_CONTROL = 1017,     ///< client: p1 command and speed word, p2 preset
    SRV_CMD_PTZ_TRANSPARENT = 1018, ///< client: raw PTZ bytes as data
    SRV_CMD_PTZ_SPEED = 1019,       ///< client: p1 speed selector
    SRV_CMD_START = 1111,           ///< client: p1 the streams to leave out
    SRV_CMD_STOP = 1112,            ///< client
    SRV_CMD_KEYFRAME = 1113,        ///< client
    SRV_CMD_MULTICAST = 1114,       ///< server: p1 1 when media also comes over multicast, with an announcement
};

constexpr size_t kOuterHeaderSize = 24;
constexpr size_t kCommandHeaderSize = 16;
constexpr size_t kWireMediaTypeSize = 72;
constexpr size_t kAnnouncementSize = 68;
constexpr size_t kAddressFieldSize = 32;

/// The 24-byte header of every message.
std::optional<DriverFrameHeader> ReadOuterHeader(ByteSpan bytes);

struct Command
{
    int32_t number;
    int32_t p1;
    int32_t p2;
    ByteSpan data; ///< as long as the header says; within the payload
};

/// Nothing for a payload shorter than the command header or than the data that the header claims.
std::optional<Command> ReadCommand(ByteSpan payload);

/// A GUID in its 16-byte memory layout, read field by field.
struct WireGuid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    std::array<uint8_t, 8> data4;

    bool IsNull() const { return data1 == 0 && data2 == 0 && data3 == 0 && data4 == std::array<uint8_t, 8>{}; }
};

WireGuid ReadGuid(ByteReader& in);
/// Nothing when fewer than 16 bytes came.
std::optional<WireGuid> ReadGuid(ByteSpan data);

/// AM_MEDIA_TYPE as a 32-bit process lays it out, the pointers left out, and its format block.
struct WireMediaType
{
    WireGuid majortype;
    WireGuid subtype;
    int32_t fixedSizeSamples;
    int32_t temporalCompression;
    uint32_t sampleSize;
    WireGuid formattype;
    ByteSpan format; ///< cbFormat bytes after the 72
};

/// Nothing when the data is shorter than 72 bytes and the format block that they announce.
std::optional<WireMediaType> ReadMediaType(ByteSpan data);

/// Where the server sends media over multicast.
struct Announcement
{
    std::string destIp; ///< each text ends at its NUL or at the end of its 32-byte field
    int32_t destPort;
    std::string localIp;
};

std::optional<Announcement> ReadAnnouncement(ByteSpan data);

/// One client command as it goes on the wire: outer header (kind 1002, length 16 + data, the rest 0), command header
/// and data.
std::vector<uint8_t> EncodeCommand(int32_t number, int32_t p1, int32_t p2, ByteSpan data = {});
