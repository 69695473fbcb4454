#include "tests/support/TsMuxer.h"

namespace test
{
namespace
{

constexpr size_t kPacket = 188;

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : bytes)
    {
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

void Put16(Bytes& bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

} // namespace

Bytes TsMuxer::Packets(uint16_t pid, std::span<const uint8_t> payload)
{
    Bytes out;
    for (size_t at = 0; at < payload.size() || at == 0;)
    {
        const size_t piece = std::min(payload.size() - at, kPacket - 4);
        uint8_t& counter = m_counters[pid];
        const bool stuffed = piece < kPacket - 4;
        out.push_back(0x47);
        out.push_back(uint8_t((at == 0 ? 0x40 : 0) | pid >> 8));
        out.push_back(uint8_t(pid));
        out.push_back(uint8_t((stuffed ? 0x30 : 0x10) | counter));
        counter = (counter + 1) & 0x0F;
        if (stuffed)
        {
            // An adaptation field of stuffing fills the packet.
            const size_t field = kPacket - 4 - piece - 1;
            out.push_back(uint8_t(field));
            if (field > 0)
            {
                out.push_back(0x00);
                out.insert(out.end(), field - 1, 0xFF);
            }
        }
        out.insert(out.end(), payload.begin() + static_cast<ptrdiff_t>(at),
                   payload.begin() + static_cast<ptrdiff_t>(at + piece));
        at += piece;
        if (piece == 0)
            break;
    }
    return out;
}

Bytes TsMuxer::Section(uint16_t pid, Bytes section)
{
    // The section length counts from after its field to the end of the CRC.
    const size_t length = section.size() - 3 + 4;
    section[1] = uint8_t(0xB0 | length >> 8);
    section[2] = uint8_t(length);
    const uint32_t crc = Crc32(section);
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(uint8_t(crc >> shift));
    section.insert(section.begin(), 0x00); // pointer field
    return Packets(pid, section);
}

Bytes TsMuxer::Tables()
{
    Bytes association{0x00, 0, 0, 0x00, 0x01, 0xC1, 0x00, 0x00};
    for (const Programme& programme : m_programmes)
    {
        Put16(association, programme.number);
        Put16(association, 0xE000u | programme.mapPid);
    }
    Bytes out = Section(0x0000, association);
    for (const Programme& programme : m_programmes)
    {
        Bytes map{0x02, 0, 0};
        Put16(map, programme.number);
        map.insert(map.end(), {0xC1, 0x00, 0x00});
        Put16(map, 0xE000u | programme.videoPid); // the clock reference
        Put16(map, 0xF000);
        map.push_back(0x02);
        Put16(map, 0xE000u | programme.videoPid);
        Put16(map, 0xF000);
        map.push_back(0x03);
        Put16(map, 0xE000u | programme.audioPid);
        Put16(map, 0xF000);
        const Bytes packets = Section(programme.mapPid, map);
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
}

Bytes TsMuxer::Pes(uint16_t pid, uint8_t streamId, std::optional<int64_t> stamp, std::span<const uint8_t> data,
                   bool bounded)
{
    Bytes pes{0x00, 0x00, 0x01, streamId, 0, 0, 0x80, uint8_t(stamp ? 0x80 : 0x00), uint8_t(stamp ? 5 : 0)};
    if (stamp)
    {
        const int64_t pts = *stamp & ((int64_t{1} << 33) - 1);
        pes.push_back(uint8_t(0x21 | (pts >> 29 & 0x0E)));
        pes.push_back(uint8_t(pts >> 22));
        pes.push_back(uint8_t(pts >> 14 | 1));
        pes.push_back(uint8_t(pts >> 7));
        pes.push_back(uint8_t(pts << 1 | 1));
    }
    if (bounded)
    {
        const size_t length = pes.size() - 6 + data.size();
        pes[4] = uint8_t(length >> 8);
        pes[5] = uint8_t(length);
    }
    pes.insert(pes.end(), data.begin(), data.end());
    return Packets(pid, pes);
}

std::vector<VideoUnit> SplitVideo(const Bytes& elementary)
{
    std::vector<VideoUnit> units;
    std::vector<size_t> begins;
    std::optional<size_t> begin; // of the unit whose picture comes next
    int groupStart = 0, groupLength = 0;
    for (size_t at = 0; at + 6 <= elementary.size(); ++at)
    {
        if (elementary[at] != 0 || elementary[at + 1] != 0 || elementary[at + 2] != 1)
            continue;
        const uint8_t code = elementary[at + 3];
        if ((code == 0xB3 || code == 0xB8 || code == 0x00) && !begin)
            begin = at;
        if (code == 0xB8)
        {
            groupStart += groupLength;
            groupLength = 0;
        }
        if (code == 0x00)
        {
            const int reference = elementary[at + 4] << 2 | elementary[at + 5] >> 6;
            const int type = elementary[at + 5] >> 3 & 7;
            units.push_back({{}, groupStart + reference, type == 1 ? 'I' : type == 2 ? 'P' : 'B'});
            begins.push_back(*begin);
            groupLength = std::max(groupLength, reference + 1);
            begin.reset();
        }
    }
    begins.push_back(elementary.size());
    for (size_t index = 0; index < units.size(); ++index)
        units[index].bytes.assign(elementary.begin() + ptrdiff_t(begins[index]),
                                  elementary.begin() + ptrdiff_t(begins[index + 1]));
    return units;
}

std::vector<Bytes> SplitAudio(const Bytes& elementary)
{
    // MPEG-1 layers II and III: 144 x bit rate / sampling rate bytes, and one more when padded.
    static constexpr int kLayer2[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static constexpr int kLayer3[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kRates[] = {44100, 48000, 32000};
    std::vector<Bytes> frames;
    for (size_t at = 0; at + 4 <= elementary.size();)
    {
        const uint8_t* header = &elementary[at];
        const int layer = header[1] >> 1 & 3;
        const int rateIndex = header[2] >> 2 & 3, bitIndex = header[2] >> 4;
        if (header[0] != 0xFF || (header[1] & 0xF8) != 0xF8 || (layer != 1 && layer != 2) || rateIndex == 3 ||
            bitIndex == 0 || bitIndex == 15)
            throw std::runtime_error{"not an MPEG-1 layer II or III stream"};
        const int bitRate = (layer == 2 ? kLayer2 : kLayer3)[bitIndex] * 1000;
        const size_t length = size_t(144 * bitRate / kRates[rateIndex] + (header[2] >> 1 & 1));
        frames.emplace_back(elementary.begin() + ptrdiff_t(at),
                            elementary.begin() + ptrdiff_t(std::min(elementary.size(), at + length)));
        at += length;
    }
    return frames;
}

} // namespace test
