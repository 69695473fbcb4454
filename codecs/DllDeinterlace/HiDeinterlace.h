#pragma once

// The field joiner's calls: weaves the two fields of an interlaced frame into one planar 4:2:0 frame. Plain C
// (cdecl). One joiner belongs to one thread at a time.

#include <cstddef>
#include <cstdint>

using HiDeinterlaceHandle = void*;

/// The geometry of the fields and of the frame they are joined into, fixed for the joiner's life.
struct HiDeinterlaceAttributes
{
    uint32_t width;         ///< pixels per line, even
    uint32_t fieldHeight;   ///< lines of one field, even; the frame has twice as many
    uint32_t sourceStrideY; ///< bytes from one line of a field to its next
    uint32_t sourceStrideUV;
    uint32_t targetStrideY;  ///< bytes from one line of the frame to its next, at least the width
    uint32_t targetStrideUV; ///< at least half the width
};

/// The frame's planes, each large enough for the whole frame at the target strides.
struct HiFramePlanes
{
    uint8_t* planeY;
    uint8_t* planeU; ///< Cb
    uint8_t* planeV; ///< Cr
};

struct HiVersion
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
    char name[52]; ///< zero-terminated
};

/// Field flags, as the H.264 decoder gives them.
enum HiField : int
{
    HI_FIELD_TOP = 1,    ///< goes to the frame's even lines
    HI_FIELD_BOTTOM = 2, ///< goes to the odd lines
};

enum HiResult : int
{
    HI_OK = 0,
    HI_FAILED = -1,
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(HiDeinterlaceAttributes) == 24 && sizeof(HiFramePlanes) == 12 && sizeof(HiVersion) == 64);
#endif

extern "C"
{
    /// Names this library; HI_FAILED for a null record.
    int HI_GetVersion(HiVersion* version);

    /// Makes a joiner into *handle (null when it fails): HI_FAILED for attributes that do not describe two fields
    /// of one frame, or when out of memory.
    int HI_InitDeinterlace(HiDeinterlaceHandle* handle, HiDeinterlaceAttributes attributes);

    /// Writes one field (planes at the source strides) into the frame's lines of that field. After both fields the
    /// frame is whole. HI_FAILED for a null joiner, plane or target, or another field flag.
    int HI_Deinterlace(HiDeinterlaceHandle handle, HiFramePlanes target, const uint8_t* fieldY, const uint8_t* fieldU,
                       const uint8_t* fieldV, int fieldFlag);

    /// Ends a joiner; null is ignored.
    int HI_ReleaseDeinterlace(HiDeinterlaceHandle handle);
}
