#pragma once

// What the video decoders share: the bytes of a whole-frame block, and a picture's planes lent to the caller.

#include "player/nimbrel/VideoStreamDecoder.h"
#include "plugin/ByteReader.h"

inline ByteSpan BlockBytes(const tarn::shared_ptr<PooledBuffer>& block)
{
    if (!block.valid())
        return {};
    tarn::mem_block& bytes = block->block();
    return {bytes.data(), bytes.size()};
}

inline void SetPlanes(DecodedFrame* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t strideY,
                      int32_t strideUV)
{
    // A picture's planes are lent read-only; the record's pointers are not const because a frame slot's are written.
    out->plane_y = const_cast<uint8_t*>(y);
    out->plane_u = const_cast<uint8_t*>(u);
    out->plane_v = const_cast<uint8_t*>(v);
    out->stride_y = strideY;
    out->stride_uv = strideUV;
}
