/*
 * Checks the message builders and parsers byte by byte, without sockets or a driver. The builders
 * are compared with complete expected messages. The parsers get well-formed, short and mislabelled
 * input, and must leave outputs alone when they refuse.
 */
#include "kaer/Protocol.h"

#include <gtest/gtest.h>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(KaerProtocol, BuildsMessagesAsTheWireTablesLayThemOut)
{
    // The third byte starts the total length, header included: ten bytes and six letters make 16.
    EXPECT_EQ(kaer::Discovery(), (Bytes{0xFF, 0x49, 16, 0, 0, 0, 'K', 'A', 'E', 'R', '9', '7', '0', '3', '2', '6'}));
    // The year 2008 goes out as 8, and the session 0x1234 low byte first.
    EXPECT_EQ(kaer::TimeAnswer(0x1234, {2008, 12, 31, 23, 59, 58, 3}),
              (Bytes{0xFF, 7, 19, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 8, 12, 31, 23, 59, 58, 3}));
    // Only the low 16 bits of the session are sent: 0x10005 becomes 5.
    EXPECT_EQ(kaer::Heartbeat(0x10005), (Bytes{0xFF, 3, 11, 0, 0, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(kaer::VideoSizeRequest(1, 9), (Bytes{0xFF, 0x4F, 11, 0, 0, 0, 9, 0, 0, 0, 2}));
    // Channel 0 goes out as 1, and the stream argument 3 as 2.
    const Bytes receive = kaer::ReceiveRequest(0, 0, 1, 1, 3, 7);
    EXPECT_EQ(receive, (Bytes{0xFF, 0x0C, 15, 0, 0, 0, 7, 0, 0, 0, 1, 0, 1, 1, 2}));
    // The receive request is extended by six bytes, four of address and two of port, under a new
    // command. The length grows from 15 to 21, and port 8000 is 0x1F40, low byte first.
    EXPECT_EQ(kaer::MediaRequest(receive, 0x010000EA, 8000),
              (Bytes{0xFF, 0x1C, 21, 0, 0, 0, 7, 0, 0, 0, 1, 0, 1, 1, 2, 0xEA, 0, 0, 1, 0x40, 0x1F}));
    const Bytes logout = kaer::LoginMessage("abcdefghijklm", "xyz", true);
    EXPECT_EQ(Bytes(logout.begin() + 10, logout.end()),
              (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'x', 'y', 'z', ' ', ' ', ' ', ' ', ' ', 1}));
}

TEST(KaerProtocol, MapsReplyStatusesAndRefusesRepliesThatEndEarly)
{
    struct Case
    {
        Bytes reply;
        int32_t result;
    };
    // The status is byte 10 of the reply. The command is checked as well: 0x45 with the good
    // status 13 still gives 7.
    const Case cases[] = {
        {{0xFF, 0x44, 12, 0, 0, 0, 5, 0, 0, 0, 13, 2}, 0}, {{0xFF, 0x44, 12, 0, 0, 0, 5, 0, 0, 0, 5, 2}, 9},
        {{0xFF, 0x44, 12, 0, 0, 0, 5, 0, 0, 0, 6, 2}, -2}, {{0xFF, 0x44, 12, 0, 0, 0, 5, 0, 0, 0, 7, 2}, -5},
        {{0xFF, 0x44, 12, 0, 0, 0, 5, 0, 0, 0, 99, 2}, 7}, {{0xFF, 0x45, 12, 0, 0, 0, 5, 0, 0, 0, 13, 2}, 7},
        {{0xFF, 0x44, 10, 0, 0, 0, 5, 0, 0, 0}, -97},
    };
    for (const Case& row : cases)
        EXPECT_EQ(kaer::ReadLoginReply(static_cast<int32_t>(row.reply.size()), row.reply).result, row.result);
    // A negative count is an error from the receive step and is passed on unchanged.
    EXPECT_EQ(kaer::ReadLoginReply(-4, {}).result, -4);

    // Eleven bytes hold a status but no channel count, and the count then falls back to 1.
    const Bytes eleven{0xFF, 0x44, 11, 0, 0, 0, 0x21, 0x43, 0, 0, 13};
    const kaer::LoginReply login = kaer::ReadLoginReply(11, eleven);
    EXPECT_EQ(login.result, 0);
    EXPECT_EQ(login.session, 0x4321);
    EXPECT_EQ(login.channelCount, 1);

    // The marker value shows that a refused reply does not write to the output.
    uint8_t code = 0xEE;
    EXPECT_EQ(kaer::ReadVideoSizeReply(12, Bytes{0xFF, 0x4F, 12, 0, 0, 0, 0, 0, 0, 0, 1, 13}, &code), -97);
    EXPECT_EQ(code, 0xEE);
    EXPECT_EQ(kaer::ReadVideoSizeReply(13, Bytes{0xFF, 0x4F, 13, 0, 0, 0, 0, 0, 0, 0, 1, 13, 3}, &code), 0);
    EXPECT_EQ(code, 3);
}

TEST(KaerProtocol, ChecksHeadersAndDatagrams)
{
    // The cast to unsigned makes the shifts well defined for -1 too, which becomes four 0xFF
    // bytes.
    auto header = [](uint8_t lead, int32_t length) {
        Bytes bytes{lead, 0x38, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            bytes[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i));
        return bytes;
    };
    // Both limits are inclusive: 10 is a bare header, 4096 the largest message.
    EXPECT_EQ(kaer::CheckCommandHeader(header(0xFF, 10)), 10u);
    EXPECT_EQ(kaer::CheckCommandHeader(header(0xFF, 4096)), 4096u);
    for (const int32_t bad : {4097, 9, 0, -1})
        EXPECT_FALSE(kaer::CheckCommandHeader(header(0xFF, bad))) << bad;
    EXPECT_FALSE(kaer::CheckCommandHeader(header(0xFE, 10)));

    // The size received must equal the length field of 14 exactly, so both 13 and 15 bytes are
    // refused.
    const Bytes discovery{0xFF, 0x49, 14, 0, 0, 0, 1, 0, 0, 0, 127, 0, 0, 5};
    EXPECT_TRUE(kaer::IsValidDatagram(discovery));
    EXPECT_FALSE(kaer::IsValidDatagram({discovery.data(), 13}));
    Bytes longer = discovery;
    longer.push_back(0);
    EXPECT_FALSE(kaer::IsValidDatagram(longer));
    // The address keeps its byte order from the wire, as in_addr does, so 127 ends up in the
    // lowest byte on a little-endian machine.
    EXPECT_EQ(kaer::ReadDiscoveryReply(discovery)->address, 0x0500007Fu);
    EXPECT_FALSE(kaer::ReadMediaMessage(Bytes{0xFF, 0x38, 10, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
