#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t FRAME_KIND_AUDIO = 1000;
constexpr int32_t FRAME_KIND_VIDEO = 1001;

/// Goes with every frame between drivers, host and decoders. A reader relies on these 20 bytes only.
#pragma pack(push, 4)
struct FrameHeader
{
    int32_t kind;
    uint32_t length; ///< of the payload, in bytes
    int64_t time;    ///< in 100-ns units; 0 where the writer has no time
    int32_t sync;    ///< 1 on a key frame or a block that can be decoded by itself
};
#pragma pack(pop)

/// The header as drivers lay it out: aligned to 8 bytes, and so 24 bytes long.
struct alignas(8) DriverFrameHeader : FrameHeader
{
};

static_assert(sizeof(FrameHeader) == 20 && sizeof(DriverFrameHeader) == 24);
static_assert(offsetof(FrameHeader, length) == 4 && offsetof(FrameHeader, time) == 8 &&
              offsetof(FrameHeader, sync) == 16);
