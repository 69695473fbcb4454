#pragma once

#include "Receiver/MessageBuffer.h"
#include "plugin/ByteReader.h"

#include <cstdint>
#include <optional>

/// The 12 bytes ahead of every datagram of a receiver's group.
struct TCastFragmentHeader
{
    static constexpr size_t kSize = 12;

    uint32_t messageId;   ///< compared for equality only
    uint32_t totalLength; ///< of the whole message as sent: compressed when zipped
    uint16_t index;       ///< 0 for the first fragment
    uint16_t count;       ///< of the message's fragments; read from fragment 0
};

/// Nothing for a datagram shorter than the header.
std::optional<TCastFragmentHeader> ReadFragmentHeader(ByteSpan datagram);

/// What one datagram did to the message being gathered.
enum class CastFeed
{
    TooShort,   ///< under 12 bytes: nothing changed
    Appended,   ///< the message goes on
    Complete,   ///< `Message` holds it whole
    OutOfOrder, ///< another message's fragment, or not the next one: dropped
    Overrun,    ///< would pass the message's total: dropped
    Refused,    ///< the message claims more than kMaxMessage or no memory was left: it is dropped whole
    Short,      ///< the last fragment came, but the bytes fall short of the total: the message is dropped
};

struct CastFeedResult
{
    CastFeed outcome;
    bool previousLost = false; ///< a fragment 0 replaced a message that had not come whole
};

/// Gathers the fragments of one message at a time into a buffer that grows to the largest message and is reused.
/// A fragment 0 always starts a new message, so any loss costs at most the messages that it touches.
class TCastAssembly
{
public:
    static constexpr uint32_t kMaxMessage = 64u << 20;

    /// `buffer` must outlive the assembly; it should hold one datagram at first.
    explicit TCastAssembly(MessageBuffer& buffer) : m_buffer{buffer} {}

    CastFeedResult Feed(ByteSpan datagram);

    /// After Complete: the message, valid until the next Feed.
    ByteSpan Message() const { return {m_buffer.Data(), m_total}; }

private:
    MessageBuffer& m_buffer;
    uint32_t m_messageId = 0;
    uint32_t m_total = 0;
    int32_t m_received = 0;
    int32_t m_count = 0;
    uint32_t m_offset = 0;
    bool m_accepting = true; ///< false while the fragments of a refused message come
};
