#include "kaer/PortInput.h"

#include "kaer/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace kaer
{
namespace
{

/// With this many frames waiting for the decoder, a live port drops video until the next key frame.
constexpr int32_t kOverloadFrames = 25;
/// The overload test reads the type byte of the packet that begins the input; below this it is video.
constexpr uint8_t kOverloadTypeLimit = 10;
constexpr size_t kTypeOffset = 9;
constexpr size_t kStartCodeSize = 4;

} // namespace

CPortInput::CPortInput() : m_entry(kEntryHeadSize + kPortFrameCapacity)
{
    m_splitter.Allocate();
}

void CPortInput::Reset()
{
    m_splitter.Clear();
    m_frameBytes = 0;
    m_waitForKey = true;
}

void CPortInput::Input(ByteSpan data, PortInputTarget& target)
{
    if (m_splitter.Held() == 0)
    {
        data = Resynchronise(data);
        if (data.empty())
            return;
    }
    if (target.IsLive() && target.FramesQueued() >= kOverloadFrames && data.size() > kTypeOffset &&
        data[kTypeOffset] < kOverloadTypeLimit)
    {
        m_waitForKey = true;
        m_splitter.Clear();
        return;
    }
    auto deliver = [&](ByteSpan packet) { Deliver(packet, target); };
    if (m_splitter.Split(data, deliver) == PacketSplitter::Outcome::HeldCorrupt)
        m_waitForKey = true;
}

void CPortInput::Deliver(ByteSpan packet, PortInputTarget& target)
{
    ByteReader in{packet};
    const uint16_t frame = in.U16();
    const uint16_t packetNumber = in.U16();
    in.Skip(5);
    const uint8_t type = in.U8();
    const ByteSpan payload = packet.subspan(kMediaHeaderSize);
    const uint32_t time = PacketTime(packet);
    if (type > kLastVideoType)
    {
        if (target.IsSoundOn() && payload.size() >= kStartCodeSize)
            target.EnqueueAudio(payload.subspan(kStartCodeSize), time);
        return;
    }
    if (m_waitForKey && !IsKeyPacket(packet))
        return;
    m_waitForKey = AssembleVideoFrame(payload, frame, packetNumber, time, target);
}

bool CPortInput::AssembleVideoFrame(ByteSpan payload, uint16_t frame, uint16_t packet, uint32_t time,
                                    PortInputTarget& target)
{
    const bool key = payload.size() > kStartCodeSize && payload[kStartCodeSize] == kSequenceParameterSet;
    if (m_waitForKey)
    {
        m_frameBytes = 0;
        if (!key)
            return true;
    }
    const FrameNumbering::Place place = m_numbering.Locate(frame, packet, key, m_frameBytes);
    if (place == FrameNumbering::Place::Gap)
        return true;

    uint8_t* const frameBuffer = m_entry.data() + kEntryHeadSize;
    if (place == FrameNumbering::Place::NextFrame)
    {
        // The frame goes out with the time of the packet that completes it: the first of the next frame.
        Put32(m_entry.data(), static_cast<uint32_t>(m_frameBytes));
        Put32(m_entry.data() + 4, time);
        target.QueueFrame(m_entry.data(), kEntryHeadSize + m_frameBytes);
        m_frameBytes = 0;
    }
    if (m_frameBytes + payload.size() > kPortFrameCapacity)
        return true;
    std::copy(payload.begin(), payload.end(), frameBuffer + m_frameBytes);
    m_frameBytes += payload.size();
    m_numbering.Took(frame, packet);
    return false;
}

} // namespace kaer
