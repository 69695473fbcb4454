/*
 * Packs a decoded picture into a fixed-size slot, removing interlace on the way where possible.
 * StoreFrame checks the fit and tries the filter for an interlaced picture; both the filtered and
 * the plain path end in CopyFrameToSlot. That function reads the format from the head already in
 * the slot and rewrites only its planes and strides.
 */
#include "player/nimbrel/FrameStore.h"

#include "player/nimbrel/Deinterlace.h"

#include <cstring>

namespace
{

DecodedFrame* Head(uint8_t* slot)
{
    return reinterpret_cast<DecodedFrame*>(slot);
}

/// Copies `height` rows of `width` bytes, `stride` apart, to `target` without gaps; gives the end of the copy.
uint8_t* CopyPlane(uint8_t* target, const uint8_t* source, int32_t width, int32_t height, int32_t stride)
{
    for (int32_t row = 0; row < height; ++row, target += width)
        std::memcpy(target, source + static_cast<ptrdiff_t>(row) * stride, width);
    return target;
}

} // namespace

bool FitsFrameSlot(const DecodedFrame& picture)
{
    if (picture.width <= 0 || picture.height <= 0 || !picture.plane_y || !picture.plane_u || !picture.plane_v)
        return false;
    // 64-bit products keep huge sizes from overflowing. For 720 x 576, luma is 414720 and each
    // chroma plane 103680, together 622080 of the 829440 bytes available.
    const int64_t luma = int64_t{picture.width} * picture.height;
    const int64_t chroma = int64_t{picture.width / 2} * (picture.height / 2);
    return luma + 2 * chroma <= static_cast<int64_t>(kFramePictureBytes) && picture.stride_y >= picture.width &&
           picture.stride_uv >= picture.width / 2;
}

bool StoreFrame(uint8_t* slot, const DecodedFrame* picture, DeintFilter** filter)
{
    if (!slot || !picture || !FitsFrameSlot(*picture))
        return false;
    if ((picture->interlace & 2) && DeinterlaceFrame(slot, picture, filter))
        return true;
    return CopyFrameToSlot(slot, picture) == 0;
}

bool DeinterlaceFrame(uint8_t* slot, const DecodedFrame* picture, DeintFilter** filter)
{
    // The filter takes one stride and reads chroma at half of it.
    if (!filter || picture->stride_uv * 2 != picture->stride_y)
        return false;
    // The filter is created once and kept in the caller's pointer for later pictures, until
    // ReleaseFilter.
    if (!*filter && (deint_create_filter(0, filter) != 0 || !*filter))
        return false;
    const DeintFormat in{picture->width, picture->height, picture->stride_y, 0};
    const DeintPlanes source{picture->plane_y, picture->plane_u, picture->plane_v};
    DeintFormat out{};
    DeintPlanes* result = nullptr;
    if ((*filter)->Process(&in, &source, &out, &result) != 0 || !result)
        return false;
    // The output keeps the input's luma stride, and half of it for chroma.
    DecodedFrame copy = *picture;
    copy.plane_y = result->y;
    copy.plane_u = result->u;
    copy.plane_v = result->v;
    copy.stride_uv = copy.stride_y / 2;
    return CopyFrameToSlot(slot, &copy) == 0;
}

int CopyFrameToSlot(uint8_t* slot, const DecodedFrame* picture)
{
    DecodedFrame* const head = Head(slot);
    if (head->format != kFormatPlanar || !FitsFrameSlot(*picture))
        return -1;
    uint8_t* const data = slot + sizeof(DecodedFrame);
    const int32_t chromaWidth = picture->width / 2;
    const int32_t chromaHeight = picture->height / 2;
    // The planes follow each other without gaps: for 720 x 576, u starts 414720 bytes after data
    // and v at 518400.
    uint8_t* const u = CopyPlane(data, picture->plane_y, picture->width, picture->height, picture->stride_y);
    uint8_t* const v = CopyPlane(u, picture->plane_u, chromaWidth, chromaHeight, picture->stride_uv);
    CopyPlane(v, picture->plane_v, chromaWidth, chromaHeight, picture->stride_uv);
    // These are absolute addresses inside this slot, so a byte copy of the slot elsewhere would
    // still point here.
    head->plane_y = data;
    head->plane_u = u;
    head->plane_v = v;
    head->stride_y = picture->width;
    head->stride_uv = chromaWidth;
    return 0;
}

void ReleaseFilter(DeintFilter** filter)
{
    if (filter && *filter)
        (*filter)->Release();
    // Clearing the pointer makes a second release harmless and lets StoreFrame create a new
    // filter.
    if (filter)
        *filter = nullptr;
}
