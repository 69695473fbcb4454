#pragma once

#include "win/CriticalSection.h"

#include <cstdint>
#include <optional>
#include <vector>

/// The stamps of the pictures that have gone into the player and not yet come out, shared by the input thread and the
/// decoding thread. Pictures come out in the order of their stamps, so each takes the smallest one waiting.
class PictureStamps
{
public:
    /// More than a decoder holds back; the oldest go first, as pictures that never came out.
    static constexpr size_t kLimit = 16;

    /// A stamp that jumps far from those waiting starts them anew.
    void Add(int64_t stamp);
    std::optional<int64_t> Take();
    void Clear();

private:
    mutable win::CriticalSection m_lock; ///< guards m_stamps
    std::vector<int64_t> m_stamps;       ///< sorted
};
