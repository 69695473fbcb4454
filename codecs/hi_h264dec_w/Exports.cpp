#include "codecs/hi_h264dec_w/Hi264Dec.h"

Hi264DecHandle Hi264DecCreate(const Hi264DecAttributes*)
{
    return nullptr;
}

int Hi264DecFrame(Hi264DecHandle, const uint8_t*, uint32_t, uint64_t, Hi264DecPicture*, uint32_t)
{
    return HI264_BAD_ARGUMENT;
}

void Hi264DecDestroy(Hi264DecHandle) {}
