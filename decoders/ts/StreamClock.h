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

/// The output time of one stream: 0 at its first delivered frame, then following the stream's stamps, never going
/// back. A frame without a stamp of its own follows the one before by that one's duration. A stamp half a frame or
/// more ahead of where the stream should be leaves its gap, so that a lost frame keeps its place; one less far off is
/// taken as that place, so that jitter leaves none. A stamp up to a second behind is one that a frame already had
/// (the network repeated it): that frame is not delivered and the clock stays. A stamp further back, or too far
/// ahead, becomes the new reference and the time goes on. A plain rule, for one thread.
class StreamClock
{
public:
    /// A jump forward beyond this is a new reference, not a gap.
    static constexpr int64_t kLargestGap = 10'000'000 * 10LL;
    /// A stamp back by less than this is one already had; further back, the stream starts over.
    static constexpr int64_t kRepeatWindow = 10'000'000;

    /// The time of a frame that is delivered, or nothing for one whose stamp another frame already had. `stamp` and
    /// `duration` in 100-ns units.
    std::optional<int64_t> Next(std::optional<int64_t> stamp, int64_t duration);
    /// A frame before the first delivered one: only its stamp is kept, so that a first frame without one has it
    /// worked out. Nothing once a frame was delivered.
    void Pass(std::optional<int64_t> stamp, int64_t duration);
    /// The next stamp is a new reference whatever it is (the stream's source changed); the time goes on.
    void Rebase();

private:
    std::optional<int64_t> ExpectedStamp() const;

    bool m_started = false;
    int64_t m_time = 0;             ///< of the last delivered frame
    std::optional<int64_t> m_stamp; ///< what the last frame's stamp was, or would have been; none while unknown
    int64_t m_duration = 0;         ///< of the last frame
};
