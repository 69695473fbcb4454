#pragma once

#include <cstdint>
#include <optional>

/// Turns the 33-bit, 90 kHz stamps of a transport stream into one count of 100-ns units that does not wrap.
class StampUnwrapper
{
public:
    /// Each stamp is taken as the nearest one to the last that has these 33 bits.
    int64_t Unwrap(int64_t stamp90kHz);

private:
    std::optional<int64_t> m_last; ///< unwrapped, 90 kHz
};

/// The output time of one stream: 0 at its first frame, then following the stream's stamps, never going back.
/// A frame without a stamp of its own, or whose stamp jumps back or far ahead, follows the one before by that one's
/// duration (a stamp that jumps becomes the new reference); a stamp within a frame's duration of where the stream
/// should be is taken as that place, so that small errors leave no gap. A plain rule, for one thread.
class StreamClock
{
public:
    /// A jump forward beyond this is a new reference, not a gap.
    static constexpr int64_t kLargestGap = 10'000'000 * 10LL;

    /// The time of the next frame. `stamp` and `duration` in 100-ns units.
    int64_t Next(std::optional<int64_t> stamp, int64_t duration);

private:
    bool m_started = false;
    int64_t m_time = 0;     ///< of the last frame
    int64_t m_stamp = 0;    ///< what the last frame's stamp was, or would have been
    int64_t m_duration = 0; ///< of the last frame
};
