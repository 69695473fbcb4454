#pragma once

// A transport-stream muxer of the tests' own, for layouts that no tool makes, and the elementary streams it is fed.

#include "tests/support/Support.h"

#include <map>
#include <optional>

namespace test
{

/// Packs PES packets into transport packets with continuity counters of their own for each PID, and writes program
/// association and program map tables (MPEG-2 video and MPEG-1 audio) with their CRCs.
class TsMuxer
{
public:
    struct Programme
    {
        uint16_t number;
        uint16_t mapPid;
        uint16_t videoPid;
        uint16_t audioPid;
    };

    /// The association table lists the programmes in this order.
    explicit TsMuxer(std::vector<Programme> programmes) : m_programmes{std::move(programmes)} {}

    /// The association table, then each programme's map.
    Bytes Tables();
    /// One PES packet. `stamp` is 90 kHz; an unbounded packet says length 0.
    Bytes Pes(uint16_t pid, uint8_t streamId, std::optional<int64_t> stamp, std::span<const uint8_t> data,
              bool bounded = false);

private:
    Bytes Section(uint16_t pid, Bytes section);
    Bytes Packets(uint16_t pid, std::span<const uint8_t> payload);

    std::vector<Programme> m_programmes;
    std::map<uint16_t, uint8_t> m_counters;
};

/// The access units of an MPEG-2 video elementary stream, in stream order: each picture with the sequence and group
/// headers before it, and its place in display order.
struct VideoUnit
{
    Bytes bytes;
    int displayIndex;
    char type; ///< 'I', 'P' or 'B'
};
std::vector<VideoUnit> SplitVideo(const Bytes& elementary);

/// The frames of an MPEG-1 audio (layer II or III) elementary stream.
std::vector<Bytes> SplitAudio(const Bytes& elementary);

} // namespace test
