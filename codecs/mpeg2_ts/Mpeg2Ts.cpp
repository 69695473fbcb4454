#include "codecs/mpeg2_ts/Mpeg2Ts.h"

#include <array>
#include <optional>
#include <span>

namespace
{

constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
// The library's bits of `tables`, beside the program map's PID and TS_LOST_BEFORE.
constexpr uint32_t kProgramMapPid = 0xFFFF;
constexpr uint32_t kFromProgramMap = 0x10000;  ///< the streams came from a program map table
constexpr uint32_t kInSync = 0x20000;          ///< the last call ended a packet where these bytes begin
constexpr uint32_t kSeveralPrograms = 0x40000; ///< several video streams and no tables yet: none is followed
/// The continuity counter of the last packet taken of each followed stream: 4 bits and a bit for known.
constexpr int kVideoCounterShift = 19;
constexpr int kAudioCounterShift = 24;
constexpr uint32_t kCounterBits = 0x1F;
constexpr uint32_t kCounterKnown = 0x10;

using Bytes = std::span<const uint8_t>;

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
    {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
        table[byte] = crc;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

/// The MPEG-2 CRC over a section and its own CRC field, which is 0 for an intact section.
uint32_t SectionCrc(Bytes section)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : section)
        crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ byte) & 0xFF];
    return crc;
}

uint16_t Pid(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] & 0x1F) << 8 | bytes[1]);
}

bool IsVideoType(uint8_t streamType)
{
    return streamType == 0x01 || streamType == 0x02; // MPEG-1 and MPEG-2 video
}

bool IsAudioType(uint8_t streamType)
{
    return streamType == 0x03 || streamType == 0x04; // MPEG-1 and MPEG-2 audio
}

/// The section that starts in a packet's payload, checked whole; empty when it is cut, damaged or another table.
Bytes Section(Bytes payload, uint8_t tableId)
{
    if (payload.empty() || size_t{payload[0]} + 1 >= payload.size())
        return {};
    const Bytes rest = payload.subspan(size_t{payload[0]} + 1);
    if (rest.size() < 3 || rest[0] != tableId)
        return {};
    const size_t length = 3 + ((rest[1] & 0x0F) << 8 | rest[2]);
    // The fixed header, one entry at the least, and the CRC.
    if (length < 12 || length > rest.size() || SectionCrc(rest.first(length)) != 0)
        return {};
    return rest.first(length);
}

/// Other streams are followed from now on, with no counter known.
void SetStreams(uint32_t streams, TsPacketInfo& info)
{
    if (streams == info.streams)
        return;
    info.streams = streams;
    info.tables &= ~(kCounterBits << kVideoCounterShift | kCounterBits << kAudioCounterShift);
}

void ReadProgramAssociation(Bytes payload, TsPacketInfo& info)
{
    const Bytes section = Section(payload, kPatTableId);
    for (size_t entry = 8; entry + 4 + 4 <= section.size(); entry += 4)
    {
        const uint16_t program = static_cast<uint16_t>(section[entry] << 8 | section[entry + 1]);
        if (program != 0) // 0 names the network table
        {
            info.tables = (info.tables & ~kProgramMapPid) | Pid(&section[entry + 2]);
            return;
        }
    }
}

void ReadProgramMap(Bytes payload, TsPacketInfo& info)
{
    const Bytes section = Section(payload, kPmtTableId);
    if (section.empty())
        return;
    const size_t end = section.size() - 4;
    size_t entry = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    uint16_t video = 0, audio = 0;
    for (; entry + 5 <= end; entry += 5 + ((section[entry + 3] & 0x0F) << 8 | section[entry + 4]))
    {
        const uint16_t pid = Pid(&section[entry + 1]);
        if (!video && IsVideoType(section[entry]))
            video = pid;
        else if (!audio && IsAudioType(section[entry]))
            audio = pid;
    }
    SetStreams(uint32_t{audio} << 16 | video, info);
    info.tables = (info.tables | kFromProgramMap) & ~kSeveralPrograms;
}

/// Without tables, a stream is known by the stream id of its first PES header. A second video stream means several
/// programmes, of which only the tables can name the one to follow: until they come, none is.
void LearnFromPesHeader(uint16_t pid, Bytes payload, TsPacketInfo& info)
{
    if (payload.size() < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || (info.tables & kSeveralPrograms))
        return;
    const uint8_t id = payload[3];
    const uint16_t video = info.streams & 0xFFFF;
    if (id >= 0xE0 && id <= 0xEF && video == 0)
    {
        SetStreams(info.streams | pid, info);
    }
    else if (id >= 0xE0 && id <= 0xEF && video != pid)
    {
        SetStreams(0, info);
        info.tables |= kSeveralPrograms;
    }
    else if ((info.streams >> 16) == 0 && id >= 0xC0 && id <= 0xDF)
    {
        SetStreams(info.streams | uint32_t{pid} << 16, info);
    }
}

/// Whether a packet of a followed stream is new, and whether packets of its stream were lost before it, by its
/// continuity counter: a packet with the counter of the last repeats it.
bool TakeCounter(const uint8_t* packet, int shift, TsPacketInfo& info)
{
    const uint32_t counter = packet[3] & 0x0F;
    const bool discontinuity = (packet[3] & 0x20) && packet[4] > 0 && (packet[5] & 0x80);
    const uint32_t last = info.tables >> shift & kCounterBits;
    if ((last & kCounterKnown) && !discontinuity)
    {
        const uint32_t step = (counter - last) & 0x0F;
        if (step == 0)
            return false;
        if (step > 1)
            info.tables |= TS_LOST_BEFORE;
    }
    info.tables = (info.tables & ~(kCounterBits << shift)) | (kCounterKnown | counter) << shift;
    return true;
}

int32_t KindOf(uint16_t pid, const TsPacketInfo& info)
{
    if (pid == kPatPid || pid == kNullPid)
        return TS_KIND_OTHER;
    if (pid == (info.streams & 0xFFFF))
        return TS_KIND_VIDEO;
    if (pid == info.streams >> 16)
        return TS_KIND_AUDIO;
    return TS_KIND_OTHER;
}

void ReadPacket(const uint8_t* packet, TsPacketInfo& info)
{
    const bool transportError = packet[1] & 0x80;
    const bool unitStart = packet[1] & 0x40;
    const uint16_t pid = Pid(&packet[1]);
    const uint8_t control = packet[3] >> 4 & 3;

    size_t start = 4;
    if (control & 2) // an adaptation field
        start = 5 + size_t{packet[4]};
    Bytes payload;
    if ((control & 1) && start < kTsPacketSize && !transportError)
        payload = {packet + start, kTsPacketSize - start};

    info.tables &= ~TS_LOST_BEFORE;
    const uint16_t programMap = info.tables & kProgramMapPid;
    if (unitStart && pid == kPatPid)
        ReadProgramAssociation(payload, info);
    else if (unitStart && programMap != 0 && pid == programMap)
        ReadProgramMap(payload, info);
    else if (unitStart && !(info.tables & kFromProgramMap) && pid != kNullPid)
        LearnFromPesHeader(pid, payload, info);

    info.unitStart = unitStart;
    info.kind = payload.empty() ? TS_KIND_OTHER : KindOf(pid, info);
    // Counted on packets with a payload; one with the transport-error flag has none, so its loss shows at the next.
    if ((info.kind == TS_KIND_VIDEO || info.kind == TS_KIND_AUDIO) &&
        !TakeCounter(packet, info.kind == TS_KIND_VIDEO ? kVideoCounterShift : kAudioCounterShift, info))
        info.kind = TS_KIND_OTHER;
    info.payload = payload.data();
    info.payloadLength = static_cast<int32_t>(payload.size());
}

int64_t ReadTimeStamp(const uint8_t* bytes)
{
    return int64_t{bytes[0] >> 1 & 7} << 30 | int64_t{bytes[1]} << 22 | int64_t{bytes[2] >> 1} << 15 |
           int64_t{bytes[3]} << 7 | bytes[4] >> 1;
}

bool HasOptionalHeader(uint8_t streamId)
{
    switch (streamId)
    {
    case 0xBC: // program stream map
    case 0xBE: // padding
    case 0xBF: // private stream 2
    case 0xF0: // ECM
    case 0xF1: // EMM
    case 0xF2: // DSM-CC
    case 0xF8: // H.222.1 type E
    case 0xFF: // program stream directory
        return false;
    default:
        return true;
    }
}

/// Whether a packet is cut short by the one that begins inside it (a sync byte that the next packet's vouches for);
/// nothing until the bytes tell.
std::optional<bool> CutShort(const uint8_t* packet, size_t size)
{
    for (size_t at = 1; at < kTsPacketSize; ++at)
    {
        if (packet[at] != kSyncByte)
            continue;
        if (at + kTsPacketSize >= size)
            return std::nullopt;
        if (packet[at + kTsPacketSize] == kSyncByte)
            return true;
    }
    return false;
}

} // namespace

int mpeg2_parse_ts(const uint8_t* buffer, int length, TsPacketInfo* info, int* consumed)
{
    if (consumed)
        *consumed = 0;
    if (!buffer || length <= 0 || !info || !consumed)
        return -1;
    const size_t size = static_cast<size_t>(length);
    for (size_t start = 0;; ++start)
    {
        while (start < size && buffer[start] != kSyncByte)
            ++start;
        if (start > 0)
            info->tables &= ~kInSync;
        const bool whole = start + kTsPacketSize <= size;
        // A sync byte is trusted where the last packet ended; any other must be followed by another.
        bool trusted = start == 0 && (info->tables & kInSync);
        if (trusted && whole && start + kTsPacketSize < size && buffer[start + kTsPacketSize] != kSyncByte)
        {
            // Not followed by a packet: damage after a whole packet, or a packet cut short, which shows as the next
            // packet beginning inside it.
            const std::optional<bool> cut = CutShort(buffer + start, size - start);
            if (!cut)
            {
                *consumed = static_cast<int>(start);
                return 1;
            }
            trusted = !*cut;
        }
        const bool confirmed = start + kTsPacketSize < size && buffer[start + kTsPacketSize] == kSyncByte;
        if (whole && (trusted || confirmed))
        {
            ReadPacket(buffer + start, *info);
            info->tables |= kInSync;
            *consumed = static_cast<int>(start + kTsPacketSize);
            return 0;
        }
        if (!whole || start + kTsPacketSize == size)
        {
            // Keep what may begin a packet until the bytes after it tell; drop what cannot.
            *consumed = static_cast<int>(start);
            return 1;
        }
    }
}

int mpeg2_parse_pes(const uint8_t* payload, int length, int* consumed, PesInfo* info)
{
    if (consumed)
        *consumed = 0;
    if (!info)
        return -1;
    *info = {};
    if (!payload || length < 6 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return -1;
    const size_t size = static_cast<size_t>(length);
    PesInfo pes{.streamId = payload[3], .packetLength = payload[4] << 8 | payload[5], .headerLength = 6};
    if (HasOptionalHeader(payload[3]))
    {
        if (size < 9 || (payload[6] & 0xC0) != 0x80)
            return -1;
        const uint8_t timeFlags = payload[7] >> 6;
        const size_t extra = payload[8];
        pes.headerLength = static_cast<int32_t>(9 + extra);
        if (size < 9 + extra || (timeFlags & 2 && extra < 5) || (timeFlags == 3 && extra < 10))
            return -1;
        if (timeFlags & 2)
        {
            pes.flags |= PES_HAS_PTS;
            pes.pts = ReadTimeStamp(payload + 9);
        }
        if (timeFlags == 3)
        {
            pes.flags |= PES_HAS_DTS;
            pes.dts = ReadTimeStamp(payload + 14);
        }
    }
    pes.data = payload + pes.headerLength;
    pes.dataLength = length - pes.headerLength;
    *info = pes;
    if (consumed)
        *consumed = pes.headerLength;
    return 0;
}
