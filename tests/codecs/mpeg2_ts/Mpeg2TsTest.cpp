/*
 * Exercises the two parsers of the transport-stream DLL: one takes packets out of a byte stream
 * one by one, the other reads the PES header at the start of a unit. What the packet parser has
 * learned of a stream travels in the caller's TsPacketInfo, so the same object has to be passed
 * from call to call, and a cleared one starts afresh. Demuxer joins payloads across cut chunks and
 * ParseAll records each packet of a whole buffer. The tests compare their results with recorded
 * media, streams built by a muxer and hand-written bytes.
 */
#include "codecs/mpeg2_ts/Mpeg2Ts.h"
#include "tests/support/Host.h"
#include "tests/support/TsMuxer.h"

#include <random>

namespace test
{
namespace
{

// The DLL is declared first because members are initialised in order and both pointers are looked
// up in it.
struct Library
{
    win::Library dll = Load("mpeg2_ts.dll");
    decltype(&mpeg2_parse_ts) parseTs = win::FindExport<decltype(&mpeg2_parse_ts)>(dll.Get(), "mpeg2_parse_ts");
    decltype(&mpeg2_parse_pes) parsePes = win::FindExport<decltype(&mpeg2_parse_pes)>(dll.Get(), "mpeg2_parse_pes");
};

/// A caller that keeps unparsed bytes for the next chunk, as the transport-stream decoder does, and joins each
/// stream's elementary bytes.
struct Demuxer
{
    // Parses as many packets as pending holds and leaves the unread rest at its front for the next
    // chunk.
    void Feed(std::span<const uint8_t> chunk)
    {
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        size_t cursor = 0;
        for (;;)
        {
            // Starts at -1, so that the assertion below catches a call that does not set it.
            int consumed = -1;
            const int result =
                ts.parseTs(pending.data() + cursor, static_cast<int>(pending.size() - cursor), &packet, &consumed);
            ASSERT_GE(consumed, 0);
            // The cursor moves before the result is tested, so that bytes a failing call reports
            // as consumed are dropped too.
            cursor += static_cast<size_t>(consumed);
            if (result != 0)
                break;
            if (packet.kind != TS_KIND_VIDEO && packet.kind != TS_KIND_AUDIO)
                continue;
            Bytes& stream = packet.kind == TS_KIND_VIDEO ? video : audio;
            const uint8_t* data = packet.payload;
            int length = packet.payloadLength;
            // Only the packet that starts a unit carries the PES header, which must not get into
            // the elementary stream; payloads of later packets are appended as they are.
            if (packet.unitStart)
            {
                PesInfo pes;
                int headerSize = 0;
                ASSERT_EQ(ts.parsePes(packet.payload, packet.payloadLength, &headerSize, &pes), 0);
                EXPECT_TRUE(pes.flags & PES_HAS_PTS);
                data = pes.data;
                length = pes.dataLength;
            }
            stream.insert(stream.end(), data, data + length);
        }
        // Payload pointers lead into pending, so nothing may be erased before the loop has copied
        // them.
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(cursor));
    }

    Library ts;
    TsPacketInfo packet{};
    Bytes pending, video, audio;
};

TEST(TransportStream, FindsBothStreamsByTheirTablesHoweverTheBytesAreCut)
{
    const Bytes clip = ReadMedia("ts-clip.ts");
    std::mt19937 random{5};
    // One byte at a time, then pieces around the size of a 188-byte packet, then pieces of up to
    // 43 whole packets.
    for (const size_t largest : {size_t{1}, size_t{200}, size_t{8192}})
    {
        Demuxer demuxer;
        for (size_t offset = 0; offset < clip.size();)
        {
            const size_t size = std::min(clip.size() - offset, 1 + random() % largest);
            demuxer.Feed({clip.data() + offset, size});
            offset += size;
        }
        EXPECT_TRUE(demuxer.video == ReadMedia("ts-clip.m2v")) << "pieces of up to " << largest;
        EXPECT_TRUE(demuxer.audio == ReadMedia("ts-clip.mp2")) << "pieces of up to " << largest;
        // A first packet waits for its successor, but the last one of a running stream must not,
        // so nothing may remain.
        EXPECT_TRUE(demuxer.pending.empty());
    }
}

TEST(TransportStream, FindsTheSyncByteAgainAfterDamage)
{
    const Bytes clip = ReadMedia("ts-clip.ts");
    Bytes damaged;
    // The clip has to be a whole number of packets, or the insert would read past its end.
    for (size_t offset = 0; offset < clip.size(); offset += kTsPacketSize)
    {
        damaged.insert(damaged.end(), clip.begin() + offset, clip.begin() + offset + kTsPacketSize);
        // Picks the packets with index 7, 57, 107 and so on.
        if (offset / kTsPacketSize % 50 == 7)
        {
            // Garbage between packets, with sync bytes in it.
            Bytes garbage = RandomBytes(1 + offset % 300, static_cast<uint32_t>(offset));
            // The false sync byte makes sure that the search meets one that starts no packet.
            // After packet 7 the offset is 1316, so the garbage has 1 + 116 = 117 bytes and the
            // false one stands at index 58.
            garbage[garbage.size() / 2] = 0x47;
            damaged.insert(damaged.end(), garbage.begin(), garbage.end());
        }
    }
    Demuxer demuxer;
    for (size_t offset = 0; offset < damaged.size(); offset += 4096)
        demuxer.Feed({damaged.data() + offset, std::min<size_t>(4096, damaged.size() - offset)});
    EXPECT_TRUE(demuxer.video == ReadMedia("ts-clip.m2v"));
    EXPECT_TRUE(demuxer.audio == ReadMedia("ts-clip.mp2"));
}

/// What the library made of each packet of a stream, fed whole in one call after another.
struct Parsed
{
    int32_t kind;
    bool lost;
    // The PIDs being followed, audio in the upper 16 bits and video in the lower; 0 when there are
    // none.
    uint32_t streams;
    Bytes payload;
};

// Parses from where the last call stopped until a call returns nonzero. The caller supplies the
// packet info, which has to be fresh for a new stream.
std::vector<Parsed> ParseAll(const Library& ts, TsPacketInfo& packet, const Bytes& stream)
{
    std::vector<Parsed> parsed;
    for (size_t cursor = 0;;)
    {
        int consumed = 0;
        const int result = ts.parseTs(stream.data() + cursor, int(stream.size() - cursor), &packet, &consumed);
        cursor += size_t(consumed);
        if (result != 0)
            return parsed;
        // The payload is copied at once, because the next call overwrites the packet info.
        parsed.push_back({packet.kind, (packet.tables & TS_LOST_BEFORE) != 0, packet.streams,
                          Bytes(packet.payload, packet.payload + packet.payloadLength)});
    }
}

TEST(TransportStream, DropsARepeatedPacketAndMarksWherePacketsWereLost)
{
    const Library ts;
    TsMuxer muxer{{{1, 0x100, 0x101, 0x102}}};
    const Bytes tables = muxer.Tables();
    // One PES packet of seven transport packets, each payload its own bytes.
    const Bytes pes = muxer.Pes(0x101, 0xE0, 3600, RandomBytes(7 * 184 - 14, 3));
    const auto packet = [&](size_t index) {
        return Bytes(pes.begin() + ptrdiff_t(index * 188), pes.begin() + ptrdiff_t(index * 188 + 188));
    };
    struct Case
    {
        size_t index;
        int32_t kind;
        bool lost;
    };
    // The continuity counters rise with the index. After 4 the parser expects 5, so 2 is marked as
    // following a loss and becomes the new base, from which 3 follows unmarked; 6 then comes with
    // 4 and 5 missing.
    const Case cases[] = {
        {0, TS_KIND_VIDEO, false}, {1, TS_KIND_VIDEO, false}, {1, TS_KIND_OTHER, false}, // repeated: dropped
        {3, TS_KIND_VIDEO, true},  {4, TS_KIND_VIDEO, false},                            // one lost before
        {2, TS_KIND_VIDEO, true},  {3, TS_KIND_VIDEO, false},                            // out of order
        {6, TS_KIND_VIDEO, true},
    };
    Bytes stream = tables;
    for (const Case& one : cases)
    {
        const Bytes bytes = packet(one.index);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    TsPacketInfo info{};
    const std::vector<Parsed> parsed = ParseAll(ts, info, stream);
    // The tables take two packets, and the dropped repeat still counts as one parsed. The
    // assertion also keeps the indexing below in range.
    ASSERT_EQ(parsed.size(), 2 + std::size(cases));
    for (size_t at = 0; at < std::size(cases); ++at)
    {
        EXPECT_EQ(parsed[2 + at].kind, cases[at].kind) << "case " << at;
        EXPECT_EQ(parsed[2 + at].lost, cases[at].lost) << "case " << at;
    }
}

TEST(TransportStream, ReadsNoPacketThatWasCutShortAsWhole)
{
    const Library ts;
    TsMuxer muxer{{{1, 0x100, 0x101, 0x102}}};
    const Bytes tables = muxer.Tables();
    // A transport packet carries 188 - 4 = 184 bytes and the PES header with its time stamp takes
    // 14, so 906 bytes of data fill five packets exactly.
    const Bytes pes = muxer.Pes(0x101, 0xE0, 3600, RandomBytes(5 * 184 - 14, 4));
    // The second packet loses its last 88 bytes.
    Bytes stream = tables;
    // Packet 1 ends after 100 bytes. A parser that took 188 regardless would swallow the first 88
    // bytes of packet 2 and lose that packet as well.
    stream.insert(stream.end(), pes.begin(), pes.begin() + 188 + 100);
    stream.insert(stream.end(), pes.begin() + 2 * 188, pes.end());
    TsPacketInfo info{};
    const std::vector<Parsed> parsed = ParseAll(ts, info, stream);
    // Two packets of tables, then packets 0, 2, 3 and 4 of the video; the cut one yields no entry.
    ASSERT_EQ(parsed.size(), 2u + 4u);
    // Entry 3 is therefore packet 2, whose payload lies behind its 4-byte header, from offset 380
    // to 564.
    EXPECT_EQ(parsed[3].payload, Bytes(pes.begin() + 2 * 188 + 4, pes.begin() + 3 * 188)) << "the cut packet was read";
    EXPECT_TRUE(parsed[3].lost);
}

TEST(TransportStream, FollowsOnlyThePatsFirstProgrammeEvenBeforeTheTablesCome)
{
    const Library ts;
    // Programme 7 is listed ahead of programme 3, so a parser that chose the lowest number would
    // fail. The last two values of an entry are its video and audio PIDs.
    TsMuxer muxer{{{7, 0x0ABC, 0x0123, 0x1234}, {3, 0x0BCD, 0x0045, 0x0067}}};
    const auto pes = [&](uint16_t pid, uint8_t id) { return muxer.Pes(pid, id, 3600, Bytes(100, 0x5A), true); };
    Bytes stream;
    for (const Bytes& part :
         {pes(0x0045, 0xE0), pes(0x0045, 0xE0), pes(0x0067, 0xC0), pes(0x0123, 0xE0), pes(0x1234, 0xC0), muxer.Tables(),
          pes(0x0045, 0xE0), pes(0x0067, 0xC0), pes(0x0123, 0xE0), pes(0x1234, 0xC0)})
        stream.insert(stream.end(), part.begin(), part.end());
    TsPacketInfo info{};
    const std::vector<Parsed> parsed = ParseAll(ts, info, stream);
    std::vector<int32_t> kinds;
    for (const Parsed& one : parsed)
        kinds.push_back(one.kind);
    // The second programme's video is taken while it is the only one known, until a second video stream shows
    // that there are several programmes; then nothing is, until the tables name the first. Its counters are its own:
    // the second packet of the first programme's video has the counter of the second programme's last.
    const std::vector<int32_t> expected = {TS_KIND_VIDEO, TS_KIND_VIDEO, TS_KIND_AUDIO, TS_KIND_OTHER,
                                           TS_KIND_OTHER, TS_KIND_OTHER, TS_KIND_OTHER, TS_KIND_OTHER, // tables
                                           TS_KIND_OTHER, TS_KIND_OTHER, TS_KIND_VIDEO, TS_KIND_AUDIO};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(parsed[2].streams, 0x0067u << 16 | 0x0045u);
    EXPECT_EQ(parsed[3].streams, 0u) << "the streams that were followed are given up";
    EXPECT_EQ(parsed.back().streams, 0x1234u << 16 | 0x0123u);
}

TEST(TransportStream, SkipsTablesNullPacketsAndAdaptationFields)
{
    Library ts;
    TsPacketInfo packet{};
    // Each packet is followed by the sync byte of the next, which vouches for it.
    Bytes bytes(kTsPacketSize + 1, 0xFF);
    int consumed = 0;
    bytes[0] = bytes[kTsPacketSize] = 0x47;
    bytes[1] = 0x1F; // the null packet
    bytes[2] = 0xFF;
    bytes[3] = 0x10;
    EXPECT_EQ(ts.parseTs(bytes.data(), kTsPacketSize + 1, &packet, &consumed), 0);
    EXPECT_EQ(consumed, kTsPacketSize);
    EXPECT_EQ(packet.kind, TS_KIND_OTHER);

    // A video stream known from its PES header, in a packet with 100 bytes of adaptation field.
    bytes = Bytes(kTsPacketSize + 1, 0xAB);
    // 0x41 marks a unit start and, with the 0x00 after it, gives PID 0x100; 0x30 announces an
    // adaptation field and a payload. The length byte 99 does not count itself, so the payload
    // begins at 4 + 1 + 99 = 104, where 0, 0, 1, 0xE0 opens a video PES header.
    for (const auto& [at, value] : std::initializer_list<std::pair<size_t, uint8_t>>{{0, 0x47},
                                                                                     {1, 0x41},
                                                                                     {2, 0x00},
                                                                                     {3, 0x30},
                                                                                     {4, 99},
                                                                                     {104, 0},
                                                                                     {105, 0},
                                                                                     {106, 1},
                                                                                     {107, 0xE0},
                                                                                     {188, 0x47}})
        bytes[at] = value;
    EXPECT_EQ(ts.parseTs(bytes.data(), kTsPacketSize + 1, &packet, &consumed), 0);
    EXPECT_EQ(packet.kind, TS_KIND_VIDEO);
    EXPECT_TRUE(packet.unitStart);
    EXPECT_EQ(packet.payload, bytes.data() + 104);
    EXPECT_EQ(packet.payloadLength, kTsPacketSize - 104);

    // An adaptation field that claims more than the packet has leaves no payload.
    bytes[4] = 200;
    // The payload would begin at 5 + 200 = 205, beyond the 188 bytes; its length must come out as
    // 0, not as -17.
    EXPECT_EQ(ts.parseTs(bytes.data(), kTsPacketSize + 1, &packet, &consumed), 0);
    EXPECT_EQ(packet.payloadLength, 0);
    EXPECT_EQ(packet.kind, TS_KIND_OTHER);
    EXPECT_NE(ts.parseTs(bytes.data(), kTsPacketSize - 1, &packet, &consumed), 0);
    EXPECT_EQ(consumed, 0) << "a packet that may still be coming is kept";
    // Clearing the info makes the next packet a first one again, which has to wait although all
    // its 188 bytes are there.
    packet = {};
    EXPECT_NE(ts.parseTs(bytes.data(), kTsPacketSize, &packet, &consumed), 0);
    EXPECT_EQ(consumed, 0) << "a first packet waits for the next to vouch for it";
}

TEST(TransportStream, ReadsPesHeaders)
{
    Library ts;
    struct Case
    {
        Bytes header;
        int result;
        int32_t flags;
        // A time stamp is 33 bits in groups of 3, 15 and 15, each followed by a marker bit. In
        // 0x31, 0x00, 0x03, 0x00, 0x01 the middle group is 1 and the others are 0, which gives 1
        // << 15.
        int64_t pts;
        // Nine fixed bytes plus the count in the ninth: 14 for a count of 5, 19 for 10. A 0xBE
        // stream has no such count and its header ends after 6 bytes; a refused header gives 0.
        int32_t headerLength;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0x00, 0x01, 0x00, 0x01, 0xAA}, 0, PES_HAS_PTS, 0, 14},
        {{0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, 0, PES_HAS_PTS, (int64_t{1} << 33) - 1, 14},
        {{0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0, 10, 0x31, 0x00, 0x03, 0x00, 0x01, 0x11, 0, 1, 0, 1}, 0, PES_HAS_PTS | PES_HAS_DTS, 1 << 15, 19},
        {{0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0, 0xAA}, 0, 0, 0, 9},
        {{0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF}, 0, 0, 0, 6},
        {{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21}, -1, 0, 0, 0},  // a time stamp cut short
        {{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 2, 0x21, 0, 0}, -1, 0, 0, 0},  // a header too short for its time stamp
        {{0, 0, 2, 0xE0, 0, 0, 0x80, 0x00, 0}, -1, 0, 0, 0},
        {{0, 0, 1}, -1, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // Left without values, yet its fields are compared after failures too, so the call has to
        // set them for refused input as well.
        PesInfo pes;
        int consumed = -1;
        EXPECT_EQ(ts.parsePes(c.header.data(), static_cast<int>(c.header.size()), &consumed, &pes), c.result);
        EXPECT_EQ(pes.flags, c.flags);
        EXPECT_EQ(pes.pts, c.pts);
        EXPECT_EQ(pes.headerLength, c.headerLength);
        EXPECT_EQ(consumed, c.headerLength);
        if (c.result == 0)
        {
            // In the 19-byte case the header is all there is, so data points just past its end and
            // the length is 0.
            EXPECT_EQ(pes.data, c.header.data() + c.headerLength);
            EXPECT_EQ(pes.dataLength, static_cast<int32_t>(c.header.size()) - c.headerLength);
        }
        else
        {
            EXPECT_EQ(pes.data, nullptr);
            EXPECT_EQ(pes.dataLength, 0);
        }
    }
}

} // namespace
} // namespace test
