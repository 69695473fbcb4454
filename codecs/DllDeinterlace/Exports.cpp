#include "codecs/DllDeinterlace/HiDeinterlace.h"

int HI_GetVersion(HiVersion*)
{
    return HI_FAILED;
}

int HI_InitDeinterlace(HiDeinterlaceHandle* handle, HiDeinterlaceAttributes)
{
    if (handle)
        *handle = nullptr;
    return HI_FAILED;
}

int HI_Deinterlace(HiDeinterlaceHandle, HiFramePlanes, const uint8_t*, const uint8_t*, const uint8_t*, int)
{
    return HI_FAILED;
}

int HI_ReleaseDeinterlace(HiDeinterlaceHandle)
{
    return HI_OK;
}
