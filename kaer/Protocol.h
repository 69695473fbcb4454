#pragma once

// The messages of the Kaer device protocol that the client sends or reads. No Windows header: these are plain rules
// over bytes. Numbers are little-endian, IPv4 addresses in network order, texts without terminator.

#include "plugin/ByteReader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kaer
{

constexpr size_t kCommandHeaderSize = 10;
constexpr size_t kMaxMessageSize = 4096;
constexpr uint8_t kLeadByte = 0xFF;

namespace command
{
constexpr uint8_t kKeyFrame = 0x0B;
constexpr uint8_t kReceive = 0x0C;
constexpr uint8_t kMediaRequest = 0x1C;
constexpr uint8_t kHeartbeat = 0x03;
constexpr uint8_t kTime = 0x07;
constexpr uint8_t kLogin = 0x44;
constexpr uint8_t kDiscovery = 0x49;
constexpr uint8_t kVideoSize = 0x4F;
constexpr uint8_t kMediaFirst = 56;
constexpr uint8_t kMediaSecond = 57;
constexpr uint8_t kIgnored = 0x54;
} // namespace command

/// Results of the network side.
namespace result
{
constexpr int32_t kOk = 0;
constexpr int32_t kWinsockFailed = 10;
constexpr int32_t kNotAccepted = 7;
constexpr int32_t kStatus5 = 9;
constexpr int32_t kNoPlayPort = -1;
constexpr int32_t kWaitFailed = -1;
constexpr int32_t kNoUser = -2;
constexpr int32_t kInvalidId = -3;
constexpr int32_t kNoConnection = -3;
constexpr int32_t kTimeOut = -4;
constexpr int32_t kStatus7 = -5;
constexpr int32_t kNoStream = -7;
constexpr int32_t kBadCallbackId = -11;
constexpr int32_t kNoChannel = -12;
constexpr int32_t kNoSlot = -14;
constexpr int32_t kTooManyUsers = -17;
constexpr int32_t kNotOnline = -77;
constexpr int32_t kTooShort = -97;
} // namespace result

constexpr uint16_t kDevicePort = 22616;
constexpr uint16_t kClientUdpPort = 8000;
constexpr char kSignature[] = "KAER970326";
constexpr size_t kSignatureSize = 10;
constexpr size_t kCredentialSize = 8;

constexpr uint32_t kLoginSendWait = 500;
constexpr uint32_t kCommandSendWait = 500;
constexpr uint32_t kReplyWait = 1000;
constexpr uint32_t kHeartbeatSendWait = 50;

using Message = std::vector<uint8_t>;

/// Writes a header whose length field is n + 6 (n counts the bytes after the length field).
void BuildCommandHeader(uint8_t command, uint32_t n, uint32_t session, uint8_t* destination);

/// The first 8 characters of `text`, padded with spaces to 8.
std::array<char, kCredentialSize> NormalizeCredential(std::string_view text);

Message LoginMessage(std::string_view user, std::string_view password, bool logout);
/// `channel` 0 to 3; `mode` is the slot's transport mode, sent as mode - 1.
Message ReceiveRequest(int32_t channel, uint8_t videoOff, uint8_t audioOff, uint8_t thirdOff, int32_t mode,
                       uint32_t session);
/// The receive request turned into a request for media to the client's group (network order) and UDP port.
Message MediaRequest(const Message& receiveRequest, uint32_t group, uint16_t port);
Message KeyFrameRequest(int32_t channel, uint32_t session);
Message VideoSizeRequest(int32_t channel, uint32_t session);
Message Heartbeat(uint32_t session);
Message Discovery();

struct LocalTime
{
    int year, month, day, hour, minute, second, weekday; ///< weekday 0 = Sunday
};
Message TimeAnswer(uint32_t session, const LocalTime& time);

/// The length of a message whose 10-byte header is valid on a TCP connection, else nothing.
std::optional<uint32_t> CheckCommandHeader(ByteSpan header);
/// A datagram of at least 14 bytes with the lead byte and a length field equal to its size.
bool IsValidDatagram(ByteSpan datagram);
uint8_t CommandOf(ByteSpan message);
/// The low 16 bits of the session field.
uint16_t SessionOf(ByteSpan message);

/// The status mapping of an awaited reply: a negative length is passed on, a reply that ends before the status gives
/// -97, a reply to another command 7; status 13 gives 0, 5 gives 9, 6 gives -2, 7 gives -5, any other 7.
int32_t MapReplyStatus(int32_t replyLength, uint8_t command, const uint8_t* reply, int32_t statusOffset);

struct LoginReply
{
    int32_t result;       ///< MapReplyStatus of the reply
    uint16_t session;     ///< when accepted
    int32_t channelCount; ///< when accepted; 1 when the reply ends after its status
};
LoginReply ReadLoginReply(int32_t replyLength, ByteSpan reply);

/// 0 and the size code, or the failure; a reply that ends before its size code is too short.
int32_t ReadVideoSizeReply(int32_t replyLength, ByteSpan reply, uint8_t* sizeCode);

struct DiscoveryReply
{
    uint16_t session;
    uint32_t address; ///< network order
};
std::optional<DiscoveryReply> ReadDiscoveryReply(ByteSpan datagram);

/// A device message on the command connection that the client answers: a time request (command 7) whose length
/// field matches and whose command lies within 7 to 86. Gives the session to answer with.
std::optional<uint16_t> ReadTimeRequest(ByteSpan message);

struct MediaMessage
{
    int32_t channel; ///< byte 10 - 1; may be outside 0 to 3
    ByteSpan chunk;  ///< from offset 11 on
};
/// A media message (56 or 57) of at least 11 bytes.
std::optional<MediaMessage> ReadMediaMessage(ByteSpan message);

} // namespace kaer
