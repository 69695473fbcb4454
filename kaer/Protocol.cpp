#include "kaer/Protocol.h"

#include "kaer/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace kaer
{
namespace
{

constexpr uint8_t kStatusAccepted = 13;
constexpr size_t kLengthOffset = 2;
constexpr size_t kSessionOffset = 6;
constexpr size_t kChannelOffset = 10;
constexpr size_t kShortestDatagram = 14;
constexpr uint8_t kFirstDeviceCommand = 7;
constexpr uint8_t kLastDeviceCommand = 86;

/// A message of `length` bytes with its header written and the rest zero.
Message NewMessage(uint8_t command, size_t length, uint32_t session)
{
    Message message(length, 0);
    BuildCommandHeader(command, static_cast<uint32_t>(length - 6), session, message.data());
    return message;
}

uint8_t ChannelByte(int32_t channel)
{
    return static_cast<uint8_t>(channel + 1);
}

} // namespace

void BuildCommandHeader(uint8_t command, uint32_t n, uint32_t session, uint8_t* destination)
{
    destination[0] = kLeadByte;
    destination[1] = command;
    Put32(destination + kLengthOffset, n + 6);
    Put32(destination + kSessionOffset, session & 0xFFFF);
}

std::array<char, kCredentialSize> NormalizeCredential(std::string_view text)
{
    std::array<char, kCredentialSize> field;
    field.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), kCredentialSize), field.begin());
    return field;
}

Message LoginMessage(std::string_view user, std::string_view password, bool logout)
{
    Message message = NewMessage(command::kLogin, 27, 0);
    const auto name = NormalizeCredential(user);
    const auto secret = NormalizeCredential(password);
    std::copy(name.begin(), name.end(), message.begin() + 10);
    std::copy(secret.begin(), secret.end(), message.begin() + 18);
    message[26] = logout ? 1 : 0;
    return message;
}

Message ReceiveRequest(int32_t channel, uint8_t videoOff, uint8_t audioOff, uint8_t thirdOff, int32_t mode,
                       uint32_t session)
{
    Message message = NewMessage(command::kReceive, 15, session);
    message[10] = ChannelByte(channel);
    message[11] = videoOff;
    message[12] = audioOff;
    message[13] = thirdOff;
    message[14] = static_cast<uint8_t>(mode - 1);
    return message;
}

Message MediaRequest(const Message& receiveRequest, uint32_t group, uint16_t port)
{
    ByteReader in{receiveRequest};
    in.Skip(kSessionOffset);
    Message message = NewMessage(command::kMediaRequest, 21, in.U32());
    std::copy_n(receiveRequest.begin() + 10, 5, message.begin() + 10);
    std::memcpy(message.data() + 15, &group, 4);
    Put16(message.data() + 19, port);
    return message;
}

Message KeyFrameRequest(int32_t channel, uint32_t session)
{
    Message message = NewMessage(command::kKeyFrame, 21, session);
    std::copy_n(kSignature, kSignatureSize, message.begin() + 10);
    message[20] = ChannelByte(channel);
    return message;
}

Message VideoSizeRequest(int32_t channel, uint32_t session)
{
    Message message = NewMessage(command::kVideoSize, 11, session);
    message[10] = ChannelByte(channel);
    return message;
}

Message Heartbeat(uint32_t session)
{
    return NewMessage(command::kHeartbeat, 11, session);
}

Message Discovery()
{
    Message message = NewMessage(command::kDiscovery, 16, 0);
    std::copy_n(kSignature, kSignatureSize, message.begin() + kSessionOffset);
    return message;
}

Message TimeAnswer(uint32_t session, const LocalTime& time)
{
    Message message = NewMessage(command::kTime, 19, session);
    const int fields[] = {time.year % 100, time.month, time.day, time.hour, time.minute, time.second, time.weekday};
    for (size_t i = 0; i < std::size(fields); ++i)
        message[12 + i] = static_cast<uint8_t>(fields[i]);
    return message;
}

std::optional<uint32_t> CheckCommandHeader(ByteSpan header)
{
    ByteReader in{header};
    const uint8_t lead = in.U8();
    in.Skip(1);
    const int32_t length = in.I32();
    if (!in.Ok() || lead != kLeadByte || length < static_cast<int32_t>(kCommandHeaderSize) ||
        length > static_cast<int32_t>(kMaxMessageSize))
        return std::nullopt;
    return static_cast<uint32_t>(length);
}

bool IsValidDatagram(ByteSpan datagram)
{
    if (datagram.size() < kShortestDatagram || datagram[0] != kLeadByte)
        return false;
    ByteReader in{datagram};
    in.Skip(kLengthOffset);
    return in.U32() == datagram.size();
}

uint8_t CommandOf(ByteSpan message)
{
    return message.size() > 1 ? message[1] : 0;
}

uint16_t SessionOf(ByteSpan message)
{
    ByteReader in{message};
    in.Skip(kSessionOffset);
    return static_cast<uint16_t>(in.U32());
}

int32_t MapReplyStatus(int32_t replyLength, uint8_t command, const uint8_t* reply, int32_t statusOffset)
{
    if (replyLength <= statusOffset)
        return replyLength < 0 ? replyLength : result::kTooShort;
    if (reply[1] != command)
        return result::kNotAccepted;
    switch (reply[statusOffset])
    {
    case kStatusAccepted:
        return result::kOk;
    case 5:
        return result::kStatus5;
    case 6:
        return result::kNoUser;
    case 7:
        return result::kStatus7;
    default:
        return result::kNotAccepted;
    }
}

LoginReply ReadLoginReply(int32_t replyLength, ByteSpan reply)
{
    const int32_t length = std::min<int32_t>(replyLength, static_cast<int32_t>(reply.size()));
    LoginReply login{MapReplyStatus(replyLength < 0 ? replyLength : length, command::kLogin, reply.data(), 10), 0, 1};
    if (login.result != result::kOk)
        return login;
    login.session = SessionOf(reply);
    if (length > 11)
        login.channelCount = static_cast<int8_t>(reply[11]);
    return login;
}

int32_t ReadVideoSizeReply(int32_t replyLength, ByteSpan reply, uint8_t* sizeCode)
{
    const int32_t length = std::min<int32_t>(replyLength, static_cast<int32_t>(reply.size()));
    const int32_t status =
        MapReplyStatus(replyLength < 0 ? replyLength : length, command::kVideoSize, reply.data(), 11);
    if (status != result::kOk)
        return status;
    if (length <= 12)
        return result::kTooShort;
    *sizeCode = reply[12];
    return result::kOk;
}

std::optional<DiscoveryReply> ReadDiscoveryReply(ByteSpan datagram)
{
    if (CommandOf(datagram) != command::kDiscovery || datagram.size() < kShortestDatagram)
        return std::nullopt;
    DiscoveryReply reply{SessionOf(datagram), 0};
    std::memcpy(&reply.address, datagram.data() + 10, 4);
    return reply;
}

std::optional<uint16_t> ReadTimeRequest(ByteSpan message)
{
    ByteReader in{message};
    in.Skip(kLengthOffset);
    const uint32_t length = in.U32();
    const uint8_t code = CommandOf(message);
    if (!in.Ok() || length != message.size() || code < kFirstDeviceCommand || code > kLastDeviceCommand ||
        code != command::kTime)
        return std::nullopt;
    return SessionOf(message);
}

std::optional<MediaMessage> ReadMediaMessage(ByteSpan message)
{
    const uint8_t code = CommandOf(message);
    if ((code != command::kMediaFirst && code != command::kMediaSecond) || message.size() < kChannelOffset + 1)
        return std::nullopt;
    return MediaMessage{static_cast<int8_t>(message[kChannelOffset]) - 1, message.subspan(kChannelOffset + 1)};
}

} // namespace kaer
