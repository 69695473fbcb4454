#pragma once

// Sends messages in the multicast receiver's datagram format, written from its wire table: a 12-byte little-endian
// header (message id, total length, fragment index, fragment count) ahead of each piece of the message.

#include "tests/support/Support.h"

namespace test
{

/// One datagram as it is on the wire.
Bytes CastFragment(uint32_t messageId, uint32_t total, uint16_t index, uint16_t count, std::span<const uint8_t> piece);

/// The message cut into pieces of at most `pieceSize` bytes; an empty message is one empty fragment.
std::vector<Bytes> CastFragments(uint32_t messageId, std::span<const uint8_t> message, size_t pieceSize);

/// One zlib stream of the bytes.
Bytes Zip(std::span<const uint8_t> bytes);

class FragmentSender : public UdpSender
{
public:
    static constexpr size_t kPieceSize = 8192;

    using UdpSender::UdpSender;

    /// Sends the message as fragments of the next message id.
    void SendMessage(std::span<const uint8_t> message, size_t pieceSize = kPieceSize);
    /// Sends the message, and again after every two seconds in which `arrived` did not come true: a datagram that a
    /// busy machine drops costs a resend, not the test. False after a minute.
    [[nodiscard]] bool SendUntil(std::span<const uint8_t> message, const std::function<bool()>& arrived,
                                 size_t pieceSize = kPieceSize);
    /// Paced, so that a receiver that keeps up loses nothing.
    void SendAll(const std::vector<Bytes>& datagrams) const;
    uint32_t NextId() { return ++m_lastId; }

private:
    uint32_t m_lastId = 0;
};

} // namespace test
