#include "codecs/hi_h264dec/AccessUnitLoader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Appends the input in pieces, as the play ports release frames, and loads after each: the loader must stay inside
// both buffers, only move forward, and never stall on a full input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64 * 97;
    std::vector<uint8_t> input(size);
    std::vector<uint8_t> unit(HI_H264_AU_BUFFER_SIZE);
    H264Bitstream stream{input.data(), input.data(), input.data(), unit.data(), 0, 0};
    for (size_t offset = 1; offset < size;)
    {
        const size_t count = std::min(piece, size - offset);
        std::memcpy(stream.end, data + offset, count);
        stream.end += count;
        offset += count;
        for (int loads = 0; loads < 1000; ++loads)
        {
            uint8_t* const before = stream.read;
            const int32_t result = h264::LoadAccessUnit(stream);
            if (stream.read < before || stream.read > stream.end || stream.unitLength > unit.size())
                std::abort();
            if (result == HI_H264_LOAD_NEED_MORE)
            {
                if (static_cast<size_t>(stream.end - stream.read) > HI_H264_AU_BUFFER_SIZE + 8)
                    std::abort();
                break;
            }
            if (result == HI_H264_LOAD_OK && stream.unitLength == 0)
                std::abort();
        }
    }
    return 0;
}
