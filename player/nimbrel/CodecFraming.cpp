#include "player/nimbrel/CodecFraming.h"

#include <algorithm>
#include <cstring>

namespace framing
{

bool StartsWithMagic(ByteSpan bytes)
{
    return bytes.size() >= sizeof kMagic && std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
}

std::optional<CodecFrameHeader> ReadFrameHeader(ByteSpan bytes)
{
    if (bytes.size() < kFrameHeaderSize || !StartsWithMagic(bytes))
        return std::nullopt;
    ByteReader in{bytes.first(kFrameHeaderSize)};
    in.Skip(5);
    CodecFrameHeader header{};
    header.mediaKind = in.U8();
    header.algorithm = in.U8();
    header.frameType = in.U8();
    in.Skip(1);
    header.payloadLength = static_cast<uint32_t>(in.U8()) << 16 | in.U16Be();
    header.width = in.U16Be();
    header.height = in.U16Be();
    return header;
}

CodecPacketHeader ReadPacketHeader(ByteSpan bytes)
{
    ByteReader in{bytes};
    CodecPacketHeader header{};
    header.sequence = in.U32Be();
    header.length = in.U16Be();
    return header;
}

size_t ScanForFrame(ByteSpan held, uint8_t kind, size_t capacity)
{
    size_t position = 0;
    while (position + kFrameHeaderSize < held.size())
    {
        const auto header = ReadFrameHeader(held.subspan(position));
        if (!header)
            position += 1;
        else if (header->mediaKind != kind)
            position += 12;
        else if (kFrameHeaderSize + header->payloadLength > capacity)
            position += 1; // it claims more than could ever be held: no frame, or it would stall the stream for good
        else
            break;
    }
    return std::min(position, held.size());
}

void Assembly::Append(ByteSpan bytes)
{
    const size_t count = std::min(bytes.size(), m_bytes.size() - m_held);
    std::memcpy(m_bytes.data() + m_held, bytes.data(), count);
    m_held += count;
}

void Assembly::DropFront(size_t count)
{
    count = std::min(count, m_held);
    std::memmove(m_bytes.data(), m_bytes.data() + count, m_held - count);
    m_held -= count;
}

std::optional<CodecFrame> Assembly::FindFrame(uint8_t kind, size_t* dropped)
{
    const size_t position = ScanForFrame(Bytes(), kind, Capacity());
    DropFront(position);
    if (dropped)
        *dropped = position;
    const auto header = ReadFrameHeader(Bytes());
    if (!header || m_held <= kFrameHeaderSize || m_held - kFrameHeaderSize < header->payloadLength)
        return std::nullopt;
    return CodecFrame{*header, Bytes().subspan(kFrameHeaderSize, header->payloadLength)};
}

bool VideoPacketStream::StartsKeyFrame(ByteSpan chunk)
{
    return chunk.size() >= 20 && StartsWithMagic(chunk.subspan(kPacketHeaderSize)) && chunk[13] == kMediaVideo &&
           chunk[15] == 0;
}

bool VideoPacketStream::Input(ByteSpan chunk, const LossSink& onLoss)
{
    // A frame that has filled the assembly so far that this chunk does not fit can never be completed: it goes, and
    // the chunk's payload with it. Its packet headers are still read, so that the packets after it are found.
    const bool fits = m_assembly.Held() + chunk.size() <= kCapacity;
    if (!fits)
        m_assembly.Clear();
    while (!chunk.empty())
    {
        if (m_headerHeld > 0)
        {
            const size_t count = std::min(kPacketHeaderSize - m_headerHeld, chunk.size());
            std::memcpy(m_header + m_headerHeld, chunk.data(), count);
            m_headerHeld += count;
            chunk = chunk.subspan(count);
            if (m_headerHeld == kPacketHeaderSize)
            {
                m_headerHeld = 0;
                HandleHeader(m_header, onLoss);
            }
        }
        else if (m_payloadLeft > 0)
        {
            const size_t count = std::min(m_payloadLeft, chunk.size());
            if (fits)
                m_assembly.Append(chunk.first(count));
            m_payloadLeft -= count;
            chunk = chunk.subspan(count);
        }
        else if (chunk.size() >= kPacketHeaderSize)
        {
            HandleHeader(chunk.first(kPacketHeaderSize), onLoss);
            chunk = chunk.subspan(kPacketHeaderSize);
        }
        else
        {
            std::memcpy(m_header, chunk.data(), chunk.size());
            m_headerHeld = chunk.size();
            break;
        }
    }
    return fits;
}

void VideoPacketStream::HandleHeader(ByteSpan bytes, const LossSink& onLoss)
{
    const CodecPacketHeader header = ReadPacketHeader(bytes);
    if (m_firstPacket)
        m_firstPacket = false;
    else if (header.sequence != m_lastSequence + 1)
    {
        if (onLoss)
            onLoss(m_lastSequence, header.sequence);
        m_assembly.Clear();
    }
    m_lastSequence = header.sequence;
    // A length below the header's own size is damage, not a packet: what was being assembled cannot be trusted.
    if (header.length < kPacketHeaderSize)
        m_assembly.Clear();
    m_payloadLeft = header.length < kPacketHeaderSize ? 0 : header.length - kPacketHeaderSize;
}

void VideoPacketStream::Reset()
{
    m_assembly.Clear();
    m_lastSequence = UINT32_MAX;
    m_firstPacket = true;
    m_headerHeld = 0;
    m_payloadLeft = 0;
}

bool AudioPacketStream::Input(ByteSpan chunk)
{
    if (m_assembly.Held() + chunk.size() > kCapacity)
        return false;
    if (!m_packetMode)
    {
        m_frameStart.reset(); // bytes cut anywhere: no frame is known to begin anywhere
        m_assembly.Append(chunk);
        return true;
    }
    while (!chunk.empty())
    {
        if (m_leadHeld > 0)
        {
            const size_t count = std::min(kLeadSize - m_leadHeld, chunk.size());
            std::memcpy(m_lead + m_leadHeld, chunk.data(), count);
            m_leadHeld += count;
            chunk = chunk.subspan(count);
            if (m_leadHeld == kLeadSize)
            {
                m_leadHeld = 0;
                HandleLead(m_lead);
            }
        }
        else if (m_payloadLeft > 0)
        {
            const size_t count = std::min(m_payloadLeft, chunk.size());
            Collect(chunk.first(count));
            m_payloadLeft -= count;
            chunk = chunk.subspan(count);
        }
        else if (chunk.size() >= kLeadSize)
        {
            HandleLead(chunk.first(kLeadSize));
            chunk = chunk.subspan(kLeadSize);
        }
        else
        {
            std::memcpy(m_lead, chunk.data(), chunk.size());
            m_leadHeld = chunk.size();
            break;
        }
    }
    return true;
}

bool AudioPacketStream::InputFrame(ByteSpan frame)
{
    if (m_packetMode)
        return Input(frame);
    if (m_frameStart)
    {
        const ByteSpan last = m_assembly.Bytes().subspan(*m_frameStart);
        if (const auto header = ReadFrameHeader(last); header && last.size() - kFrameHeaderSize < header->payloadLength)
            DiscardPartialFrame();
    }
    if (m_assembly.Held() + frame.size() > kCapacity)
        return false;
    m_frameStart = m_assembly.Held();
    m_assembly.Append(frame);
    return true;
}

void AudioPacketStream::HandleLead(ByteSpan lead)
{
    const CodecPacketHeader header = ReadPacketHeader(lead);
    if (m_firstPacket)
        m_firstPacket = false;
    else if (header.sequence != m_lastSequence + 1)
        DiscardPartialFrame();
    m_lastSequence = header.sequence;
    if (header.length < kLeadSize)
    {
        // Shorter than its header and the 4 payload bytes that every packet carries: damage, not a packet.
        DiscardPartialFrame();
        m_payloadLeft = 0;
        return;
    }
    m_payloadLeft = header.length - kLeadSize;
    const ByteSpan payload = lead.subspan(kPacketHeaderSize);
    if (StartsWithMagic(payload))
    {
        // A frame begins only at the start of a packet: one still incomplete here never will be.
        DiscardPartialFrame();
        m_frameStart = m_assembly.Held();
    }
    Collect(payload);
}

void AudioPacketStream::Collect(ByteSpan bytes)
{
    if (!m_frameStart)
        return;
    m_assembly.Append(bytes);
    const ByteSpan frame = m_assembly.Bytes().subspan(*m_frameStart);
    const auto header = ReadFrameHeader(frame);
    if (!header)
        return;
    const size_t size = kFrameHeaderSize + header->payloadLength;
    if (size > kCapacity)
        DiscardPartialFrame(); // it could never be held whole
    else if (frame.size() >= size)
    {
        // Whole: what follows it before the next frame begins belongs to no frame.
        m_assembly.Truncate(*m_frameStart + size);
        m_frameStart.reset();
    }
}

void AudioPacketStream::DiscardPartialFrame()
{
    if (!m_frameStart)
        return;
    m_assembly.Truncate(*m_frameStart);
    m_frameStart.reset();
}

void AudioPacketStream::LoseBlock()
{
    m_block = 0;
    m_blockReported = false;
}

void AudioPacketStream::DropFront(size_t count)
{
    m_assembly.DropFront(count);
    if (m_frameStart)
        m_frameStart = *m_frameStart >= count ? std::optional{*m_frameStart - count} : std::nullopt;
}

size_t AudioPacketStream::NextAudioFrame() const
{
    const ByteSpan held = m_assembly.Bytes();
    if (!m_packetMode)
        return ScanForFrame(held, kMediaAudio, kCapacity);
    // Collected frames lie back to back, each whole but the one being collected at the end: step over whole frames,
    // never into them.
    size_t position = 0;
    while (const auto header = ReadFrameHeader(held.subspan(position)))
    {
        const size_t size = kFrameHeaderSize + header->payloadLength;
        if (header->mediaKind == kMediaAudio || held.size() - position < size)
            break;
        position += size;
    }
    return position;
}

std::optional<CodecFrame> AudioPacketStream::FindFrame()
{
    if (const size_t position = NextAudioFrame(); position > 0)
    {
        // The front moves: a block there was is gone.
        LoseBlock();
        DropFront(position);
    }
    const ByteSpan held = m_assembly.Bytes();
    const auto header = ReadFrameHeader(held);
    if (!header || held.size() <= kFrameHeaderSize || held.size() - kFrameHeaderSize < header->payloadLength)
    {
        LoseBlock();
        return std::nullopt;
    }
    // The block at the front, new or decoded before; its report mark stays with it.
    m_block = kFrameHeaderSize + header->payloadLength;
    return CodecFrame{*header, held.subspan(kFrameHeaderSize, header->payloadLength)};
}

void AudioPacketStream::DropBlock()
{
    if (m_block > 0)
        DropFront(m_block);
    LoseBlock();
}

void AudioPacketStream::Reset()
{
    m_assembly.Clear();
    LoseBlock();
    m_frameStart.reset();
    m_lastSequence = UINT32_MAX;
    m_firstPacket = true;
    m_leadHeld = 0;
    m_payloadLeft = 0;
}

bool VoiceStream::Input(ByteSpan bytes)
{
    if (m_assembly.Held() + bytes.size() > kCapacity)
        return false;
    m_assembly.Append(bytes);
    return true;
}

std::optional<ByteSpan> VoiceStream::FindFrame()
{
    const ByteSpan held = m_assembly.Bytes();
    size_t position = 0;
    if (held.size() >= 2)
    {
        while (position + 1 < held.size() && !(held[position] == 0x00 && held[position + 1] == 0x01))
            ++position;
    }
    m_assembly.DropFront(position);
    const ByteSpan frame = m_assembly.Bytes();
    if (frame.size() <= kHeaderSize)
        return std::nullopt;
    const size_t length = kHeaderSize + 2 * size_t{frame[2]};
    if (frame.size() < length)
        return std::nullopt;
    return frame.first(length);
}

} // namespace framing
