#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

/// Milliseconds between frames at this rate and speed (1000 / (rate × speed), truncated, at least 1); none for a
/// rate or speed that is 0, negative or not a number, or so small that the interval would not fit 32 bits.
inline std::optional<int32_t> FrameInterval(int32_t framesPerSecond, float speed)
{
    const double product = static_cast<double>(framesPerSecond) * speed;
    if (!(product > 0) || !std::isfinite(product))
        return std::nullopt;
    const double interval = std::trunc(1000.0 / product);
    if (interval > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(interval < 1 ? 1 : interval);
}

/// The display's adaptive interval in real-time play: 35 ms while the frame ring is at or above the high watermark,
/// 45 ms at or below the low one, 40 ms in between. An empty ring raises the high watermark by 2 per due tick; a
/// ring that stays above 3 frames lowers it by 1 every 55 due ticks.
class DisplayPacing
{
public:
    enum StepCode : int32_t
    {
        kNormal = 1, ///< 40 ms
        kFast = 2,   ///< 35 ms
        kSlow = 3,   ///< 45 ms
    };

    static int32_t IntervalOf(int32_t code) { return code == kFast ? 35 : code == kSlow ? 45 : 40; }

    /// At every due tick while playing in real time, with the frames then in the ring.
    void OnDueTick(int32_t queued);
    /// After a frame was shown, with the frames left; the code to run at.
    int32_t Choose(int32_t left);
    /// 1168: low below 1 becomes 0, high above 25 becomes 25.
    void SetWatermarks(int32_t low, int32_t high);
    /// After a stop: code 1 and the streaks 0; the watermarks stay.
    void Restart();

    int32_t Code() const { return m_code; }
    int32_t Low() const { return m_low; }
    int32_t High() const { return m_high; }

private:
    int32_t m_code = kNormal;
    int32_t m_low = 0;
    int32_t m_high = 3;
    int32_t m_emptyStreak = 0;
    int32_t m_fullStreak = 0;
};
