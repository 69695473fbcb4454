#pragma once

// The calls of libmplayer.dll that the median deinterlace filter makes, as this test double answers them. Plain C
// (cdecl).

#include <cstdint>

/// The postprocessing mode record; only the two modes are read.
struct PostprocessMode
{
    int32_t lumaMode;   ///< kMedianDeinterlace, or 0 to copy the plane
    int32_t chromaMode; ///< likewise
    int32_t error;
    int32_t minAllowedY;
    int32_t maxAllowedY;
    float maxClippedThreshold;
    int32_t maxTemporalNoise[3];
    int32_t baseDcDifference;
    int32_t flatnessThreshold;
    int32_t forcedQuantiser;
};

constexpr int32_t kMedianDeinterlace = 0x80000;

extern "C"
{
    /// Records the processor flags; this double has no SIMD routines to pick from.
    void init_mplayer(int mmx, int mmx2, int amd3dnow, int amd3dnow2, int sse, int sse2);
    /// A context for pictures of this size; null for a size of no picture.
    void* pp_get_context(int width, int height, int flags);
    /// Planar 4:2:0 from the source planes into the output planes. Median deinterlacing keeps the even lines and makes
    /// each odd line the median of itself and the lines around it.
    void pp_postprocess(const uint8_t* source[3], const int sourceStride[3], uint8_t* target[3],
                        const int targetStride[3], int width, int height, const int8_t* quantisers, int quantiserStride,
                        const PostprocessMode* mode, void* context, int pictureType);
    void pp_free_context(void* context);
}
