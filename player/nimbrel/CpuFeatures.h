#pragma once

#include <cstdint>

/// Instruction sets that both the processor and the operating system run.
enum CpuFeature : uint32_t
{
    kCpuMmx = 1,
    kCpuSse = 2,
    kCpuSse2 = 4,
    kCpu3DNow = 8, ///< never reported: no code of ours uses it
};

/// Asks the processor (cpuid) and tries one instruction of each set under a fault guard. Any thread, any time.
uint32_t DetectCpuFeatures();
