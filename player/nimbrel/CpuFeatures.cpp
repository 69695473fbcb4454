/*
 * Works out the usable instruction sets in two stages: cpuid tells what the processor has, then
 * one instruction of each reported set is run under a fault guard, and only a set that passes both
 * is returned.
 */
#include "player/nimbrel/CpuFeatures.h"

#include "win/FaultGuard.h"

#include <cpuid.h>

namespace
{

constexpr unsigned kEdxMmx = 1u << 23;
constexpr unsigned kEdxSse = 1u << 25;
constexpr unsigned kEdxSse2 = 1u << 26;
constexpr unsigned kEdx3DNow = 1u << 31;

uint32_t ProcessorFeatures()
{
    uint32_t features = 0;
    win::FaultGuard([&features] {
        unsigned eax, ebx, ecx, edx;
        if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return;
        if (edx & kEdxMmx)
            features |= kCpuMmx;
        if (edx & kEdxSse)
            features |= kCpuSse;
        if (edx & kEdxSse2)
            features |= kCpuSse2;
        // Leaf 0x80000000 returns the highest extended leaf in eax, which must reach 0x80000001
        // before that leaf is read.
        if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000001u &&
            __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (edx & kEdx3DNow))
            features |= kCpu3DNow;
    });
    return features;
}

/// True when the system runs an instruction of the set: a processor that has it but a system that does not save its
/// registers raises an illegal-instruction fault.
template <class Instruction>
bool Runs(Instruction instruction)
{
    return win::FaultGuard(instruction);
}

} // namespace

uint32_t DetectCpuFeatures()
{
    const uint32_t reported = ProcessorFeatures();
    uint32_t usable = 0;
    // pxor marks the x87 registers as in use by MMX; without emms, later floating-point code would
    // go wrong.
    if ((reported & kCpuMmx) && Runs([] { asm volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0"); }))
        usable |= kCpuMmx;
    if ((reported & kCpuSse) && Runs([] { asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); }))
        usable |= kCpuSse;
    if ((reported & kCpuSse2) && Runs([] { asm volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); }))
        usable |= kCpuSse2;
    // With 15 reported and all three trials passed this is 7: the 3DNow bit is not carried over.
    return usable;
}
