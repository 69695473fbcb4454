#pragma once

// The loader apart from any decoding: it reads only the caller's bytes, so that it can be checked alone.

#include "codecs/hi_h264dec/HiH264Dec.h"

namespace h264
{

/// HI_BITSTREAM_load_AU. Never writes more than HI_H264_AU_BUFFER_SIZE bytes, and always makes progress once more
/// than that many bytes wait: an access unit that cannot fit is skipped, also before its end has arrived.
int32_t LoadAccessUnit(H264Bitstream& stream);

} // namespace h264
