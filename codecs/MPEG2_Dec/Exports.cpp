#include "codecs/MPEG2_Dec/Mpeg2Dec.h"

Mpeg2DecHandle mpeg2_dec_create()
{
    return nullptr;
}

int mpeg2_dec_init(Mpeg2DecHandle)
{
    return MPEG2DEC_FAILED;
}

int mpeg2_dec_input(Mpeg2DecHandle, const uint8_t*, int)
{
    return MPEG2DEC_FAILED;
}

int mpeg2_dec_frame(Mpeg2DecHandle, Mpeg2DecPicture*)
{
    return MPEG2DEC_FAILED;
}

void mpeg2_dec_destroy(Mpeg2DecHandle) {}
