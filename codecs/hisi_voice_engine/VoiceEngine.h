#pragma once

#include <cstdint>
#include <span>

namespace voice
{

/// The decoder that lives in a caller's 1024-byte state.
struct EngineState
{
    uint32_t mark;
    int32_t mode;
};

/// 0, or -1 for a null state or an unknown mode.
int Reset(void* state, int mode);

/// The samples written, or -1 for a frame that the state's mode refuses. `frame` starts at the frame's header, and
/// its length is read from that header: the caller vouches for the bytes it counts. `pcm` holds 480 samples.
int DecodeFrame(const void* state, const uint8_t* frame, int16_t* pcm);

} // namespace voice
