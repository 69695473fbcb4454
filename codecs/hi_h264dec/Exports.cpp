/*
 * Carries the C calls to the access-unit loader and to H264Decoder, whose own address is the
 * handle: creation gives up ownership of the object and release deletes it. The loader takes no
 * handle, so cutting and decoding share no state here.
 */
#include "codecs/hi_h264dec/AccessUnitLoader.h"
#include "codecs/hi_h264dec/H264Decoder.h"
#include "win/NoThrow.h"

#include <cstddef>

// The records cross into callers built by others: on the 32-bit product they must be laid out word for word.
static_assert(sizeof(H264DecAttr) == 12);
#ifndef _WIN64
// Four 4-byte pointers and `unitLength` come first, which puts `scanState` at 4 * 4 + 4 = 20.
static_assert(sizeof(H264Bitstream) == 24 && offsetof(H264Bitstream, scanState) == 20);
static_assert(sizeof(H264DecPicture) == 52 && offsetof(H264DecPicture, ready) == 28 &&
              offsetof(H264DecPicture, info) == 36);
#endif

HI_H264DEC_HANDLE HI_H264DEC_Create(const H264DecAttr* attributes)
{
    if (!attributes)
        return nullptr;
    return win::NoThrow(nullptr, [&] { return H264Decoder::Create(*attributes).release(); });
}

void HI_H264DEC_Release(HI_H264DEC_HANDLE decoder)
{
    delete decoder;
}

int32_t HI_BITSTREAM_load_AU(H264Bitstream* stream)
{
    return stream ? h264::LoadAccessUnit(*stream) : HI_H264_LOAD_INVALID;
}

int32_t HI_H264DEC_DecodeAu(HI_H264DEC_HANDLE decoder, const uint8_t* unit, uint32_t length, H264DecPicture* picture)
{
    if (!decoder || !picture || (!unit && length > 0))
        return -1;
    return win::NoThrow(false, [&] { return decoder->DecodeAu(unit, length, *picture); }) ? 0 : -1;
}
