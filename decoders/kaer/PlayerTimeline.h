#pragma once

#include <cstdint>
#include <optional>

/// The time line of one stream of a Kaer play port. The port's times are hundredths of a second that wrap every
/// 65,536 s; each time the port starts again within its first second, the line goes on 65,536 s further. A block
/// whose time goes back further is late. The first block after a reset starts the line wherever it lies.
class CPlayerTimeline
{
public:
    void Reset()
    {
        m_first = true;
        m_wraps = 0;
    }

    /// In 100-ns units; nothing for a late block.
    std::optional<int64_t> Next(uint32_t time)
    {
        if (m_first)
            m_first = false;
        else if (time < m_last)
        {
            if (time > kRestartLimit)
                return std::nullopt;
            ++m_wraps;
        }
        m_last = time;
        const auto seconds = static_cast<int32_t>(uint32_t{m_wraps} << 16 | (time / 100 & 0xFFFF));
        return int64_t{seconds} * 10'000'000 + int64_t{time % 100} * 100'000;
    }

private:
    static constexpr uint32_t kRestartLimit = 100;

    bool m_first = true;
    uint32_t m_last = 0; ///< survives a reset
    uint16_t m_wraps = 0;
};
