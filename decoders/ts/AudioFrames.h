#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

/// Cuts the elementary bytes of an MPEG audio stream into whole frames, each with the stamp of the PES header that it
/// is the first frame of. A frame is handed on only when all its bytes came and its header is sound: after lost bytes
/// or damage, the frame they cut is dropped and a frame is found again only where the frame after it confirms it.
/// A plain rule, for one thread.
class AudioFrames
{
public:
    struct Frame
    {
        std::span<const uint8_t> bytes; ///< valid until the next call
        std::optional<int64_t> stamp;
    };

    /// Bytes that continue the stream; `stamp` belongs to the first frame that begins in them.
    void Add(std::span<const uint8_t> bytes, std::optional<int64_t> stamp);
    /// Bytes were lost here: the frame that they cut is dropped.
    void Lose();
    void Clear();
    /// The next whole frame, or nothing until more bytes come.
    std::optional<Frame> Next();

    /// Bytes of the MPEG audio frame whose header is at `header`; 0 for a header that is no sound one.
    static size_t FrameLength(std::span<const uint8_t> header);

private:
    /// What the frames of one stream share: version, layer and sampling rate.
    static uint32_t FormatOf(const uint8_t* header) { return uint32_t{header[1]} << 8 | (header[2] & 0x0C); }
    void Drop(size_t count);

    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;                           ///< of m_bytes[0] in the stream
    std::optional<uint32_t> m_format;                  ///< of the frames in step; none while a frame is looked for
    std::deque<std::pair<uint64_t, int64_t>> m_stamps; ///< where each stamped PES's bytes began, and its stamp
    std::vector<uint8_t> m_frame;                      ///< the frame handed on
};
