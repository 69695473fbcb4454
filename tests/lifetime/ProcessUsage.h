#pragma once

// What this process holds of the three things that a leaking plug-in uses up: kernel handles, threads and heap.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace test
{

struct ProcessUsage
{
    int64_t handles = 0;
    int64_t threads = 0;
    /// The bytes of the busy blocks of every heap of the process: what is allocated and not freed, which stays put
    /// when a heap keeps freed pages committed.
    int64_t heapBytes = 0;

    /// Now.
    static ProcessUsage Measure();
};

/// How far each may grow past its first measure before it counts as a leak: the noise of a process whose loader,
/// thread pool and heaps keep a little of what they once needed.
struct UsageSlack
{
    int64_t handles = 8;
    int64_t threads = 2;
    int64_t heapBytes = 8 * 1024;
};

/// Success when none of `now` has grown past `before` by more than its slack; else names each that grew, and by how
/// much.
testing::AssertionResult NoneGrew(const ProcessUsage& before, const ProcessUsage& now, const UsageSlack& slack = {});

std::ostream& operator<<(std::ostream& out, const ProcessUsage& usage);

} // namespace test
