#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

/// The stamps of the pictures that have gone into the player and not yet come out. Pictures come out in the order of
/// their stamps, so each takes the smallest one waiting. A stamp that jumps far from the last begins a new run, whose
/// stamps come after all those of the run before. A plain rule, for one thread at a time.
class PictureStamps
{
public:
    /// More than a decoder holds back; the oldest go first, as pictures that never came out.
    static constexpr size_t kLimit = 16;
    /// Reordering moves a stamp back by a few pictures at most; further is a new run.
    static constexpr int64_t kLargestStepBack = 10'000'000;

    void Add(int64_t stamp);
    std::optional<int64_t> Take();
    void Clear();

private:
    std::deque<std::vector<int64_t>> m_runs; ///< each sorted, none empty
    std::optional<int64_t> m_last;
    size_t m_count = 0;
};
