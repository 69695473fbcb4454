#include "kaer/PacketSplitter.h"

#include <algorithm>
#include <cstring>

namespace kaer
{
namespace
{

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr size_t kFirstNalOffset = kPacketProbeSize;
/// A payload must at least hold its start code.
constexpr size_t kShortestPacket = kPacketProbeSize;

} // namespace

bool StartCodeAt(ByteSpan bytes, size_t offset)
{
    return offset <= bytes.size() && bytes.size() - offset >= sizeof kStartCode &&
           std::memcmp(bytes.data() + offset, kStartCode, sizeof kStartCode) == 0;
}

size_t PacketLength(ByteSpan bytes)
{
    ByteReader in{bytes};
    in.Skip(10);
    return kMediaHeaderSize + in.U16();
}

bool IsKeyPacket(ByteSpan packet)
{
    return packet.size() > kFirstNalOffset && packet[kFirstNalOffset] == kSequenceParameterSet;
}

uint32_t PacketTime(ByteSpan packet)
{
    ByteReader in{packet};
    in.Skip(4);
    const uint32_t seconds = in.U32();
    const uint8_t hundredths = in.U8();
    return (seconds & 0xFFFF) * 100 + hundredths;
}

ByteSpan Resynchronise(ByteSpan chunk)
{
    if (chunk.size() < kPacketProbeSize || StartCodeAt(chunk, kMediaHeaderSize))
        return chunk;
    for (size_t offset = kMediaHeaderSize + 1; offset + sizeof kStartCode <= chunk.size(); ++offset)
    {
        if (StartCodeAt(chunk, offset))
            return chunk.subspan(offset - kMediaHeaderSize);
    }
    return {};
}

void PacketSplitter::Allocate()
{
    if (m_buffer.empty())
        m_buffer.resize(m_capacity);
}

void PacketSplitter::Free()
{
    std::vector<uint8_t>{}.swap(m_buffer);
    m_held = 0;
}

void PacketSplitter::Append(ByteSpan bytes)
{
    std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + static_cast<ptrdiff_t>(m_held));
    m_held += bytes.size();
}

PacketSplitter::Outcome PacketSplitter::Split(ByteSpan chunk, Sink sink, void* context)
{
    if (m_buffer.size() < kPacketProbeSize)
        return Outcome::HeldCorrupt;

    if (m_held + chunk.size() <= kPacketProbeSize)
    {
        Append(chunk);
        return Outcome::Taken;
    }
    if (m_held > 0 && m_held < kPacketProbeSize)
    {
        const size_t take = kPacketProbeSize - m_held;
        Append(chunk.first(take));
        chunk = chunk.subspan(take);
    }
    if (m_held > 0)
    {
        const ByteSpan held{m_buffer.data(), m_held};
        const size_t length = PacketLength(held);
        if (!StartCodeAt(held, kMediaHeaderSize) || length < kShortestPacket || length > m_capacity)
        {
            m_held = 0;
            return Outcome::HeldCorrupt;
        }
        if (m_held + chunk.size() < length)
        {
            Append(chunk);
            return Outcome::Taken;
        }
        const size_t missing = length - m_held;
        Append(chunk.first(missing));
        chunk = chunk.subspan(missing);
        m_held = 0;
        sink(context, ByteSpan{m_buffer.data(), length});
    }
    while (chunk.size() >= kPacketProbeSize)
    {
        const size_t length = PacketLength(chunk);
        if (!StartCodeAt(chunk, kMediaHeaderSize) || length < kShortestPacket)
            return Outcome::Taken;
        if (chunk.size() < length)
        {
            if (length > m_capacity)
                return Outcome::HeldCorrupt;
            break;
        }
        sink(context, chunk.first(length));
        chunk = chunk.subspan(length);
    }
    Append(chunk);
    return Outcome::Taken;
}

} // namespace kaer
