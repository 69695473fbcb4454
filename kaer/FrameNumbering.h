#pragma once

// No Windows header: it builds natively for the fuzzers too.

#include <cstddef>
#include <cstdint>

namespace kaer
{

/// Where a video packet falls among the frames of a stream, from its frame number and its packet number, which both
/// count up by one and wrap. The channel streams and the play ports join video packets into frames by it.
class FrameNumbering
{
public:
    enum class Place
    {
        Gap,       ///< a frame or a packet is missing: the frame in progress is lost
        SameFrame, ///< a packet of the frame in progress, or the first of a fresh one
        NextFrame, ///< the first packet of the frame after the one in progress, which is now complete
    };

    /// `held` is what the frame in progress holds; a fresh frame sets it to 0. A packet begins a fresh frame when
    /// none is in progress, and so does a key packet after a gap: video then waits for the next key frame only,
    /// also when the gap lies just before one.
    Place Locate(uint16_t frame, uint16_t packet, bool key, size_t& held)
    {
        const uint16_t frameStep = static_cast<uint16_t>(frame - m_frame);
        const uint16_t packetStep = static_cast<uint16_t>(packet - m_packet);
        const bool gap = frameStep > 1 || packetStep > 1;
        if (held == 0 || (gap && key))
        {
            held = 0;
            Took(frame, packet);
            return Place::SameFrame;
        }
        if (gap)
            return Place::Gap;
        return frameStep == 0 ? Place::SameFrame : Place::NextFrame;
    }

    /// The packet was taken into the frame it belongs to.
    void Took(uint16_t frame, uint16_t packet)
    {
        m_frame = frame;
        m_packet = packet;
    }

    /// The number of the frame in progress.
    uint16_t Frame() const { return m_frame; }

private:
    uint16_t m_frame = 0;
    uint16_t m_packet = 0; ///< the last packet taken
};

} // namespace kaer
