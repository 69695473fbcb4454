#include "Receiver/CastAssembly.h"

#include <algorithm>

std::optional<TCastFragmentHeader> ReadFragmentHeader(ByteSpan datagram)
{
    ByteReader in{datagram};
    TCastFragmentHeader header{};
    header.messageId = in.U32();
    header.totalLength = in.U32();
    header.index = in.U16();
    header.count = in.U16();
    if (!in.Ok())
        return std::nullopt;
    return header;
}

CastFeedResult TCastAssembly::Feed(ByteSpan datagram)
{
    const auto header = ReadFragmentHeader(datagram);
    if (!header)
        return {CastFeed::TooShort};
    const ByteSpan payload = datagram.subspan(TCastFragmentHeader::kSize);

    CastFeedResult result{CastFeed::Appended};
    if (header->index == 0)
    {
        result.previousLost = m_accepting && m_received != m_count;
        m_messageId = header->messageId;
        m_total = header->totalLength;
        m_received = 0;
        m_count = header->count;
        m_offset = 0;
        m_accepting = m_total <= kMaxMessage && (m_total <= m_buffer.Capacity() || m_buffer.Resize(m_total, 0));
        if (!m_accepting)
        {
            m_total = 0;
            result.outcome = CastFeed::Refused;
            return result;
        }
    }
    else if (!m_accepting && header->messageId == m_messageId)
    {
        return {CastFeed::Refused};
    }

    if (header->messageId != m_messageId || header->index != m_received)
        return {CastFeed::OutOfOrder, result.previousLost};
    if (payload.size() > m_total - m_offset)
        return {CastFeed::Overrun, result.previousLost};

    std::ranges::copy(payload, m_buffer.Data() + m_offset);
    m_offset += static_cast<uint32_t>(payload.size());
    if (++m_received != m_count)
        return result;
    result.outcome = m_offset == m_total ? CastFeed::Complete : CastFeed::Short;
    return result;
}
