#pragma once

// Storing a decoded picture into a frame slot: a DecodedFrame head, then the picture as compact planes Y, Cb, Cr.
// After storing, the head describes the copy in the slot, not the decoder's buffers. Used by the stream decode thread
// and the frame player, each on its own thread with its own filter.

#include "player/nimbrel/DecodedFrame.h"

#include <cstddef>
#include <cstdint>

class DeintFilter;

/// Room for one 720 x 576 picture at two bytes a pixel.
constexpr size_t kFramePictureBytes = 720 * 576 * 2;
/// A frame slot: the head, then the picture.
constexpr size_t kFrameSlotSize = sizeof(DecodedFrame) + kFramePictureBytes;
/// The length that a stored slot is committed with.
constexpr int kFrameSlotLength = static_cast<int>(sizeof(DecodedFrame));
#if !defined(_WIN64) && !defined(__x86_64__)
static_assert(kFrameSlotSize == 829492);
#endif

/// True when the picture's planes fit a frame slot's picture area (and its sizes make sense).
bool FitsFrameSlot(const DecodedFrame& picture);

/// The caller has copied the picture's head into the slot. An interlaced picture (interlace bit 1) goes through the
/// motion-compensating filter, created in *filter at the first one; when that fails, or the chroma stride is not half
/// the luma stride, it is stored unchanged. False, and nothing stored, for a NULL slot or picture, or a picture that
/// does not fit the slot: such a slot must not be committed.
bool StoreFrame(uint8_t* slot, const DecodedFrame* picture, DeintFilter** filter);
bool DeinterlaceFrame(uint8_t* slot, const DecodedFrame* picture, DeintFilter** filter);
/// 0 copied; -1 when the slot head's format is not planar 4:2:0 or the picture does not fit.
int CopyFrameToSlot(uint8_t* slot, const DecodedFrame* picture);
/// Releases a filter made by StoreFrame.
void ReleaseFilter(DeintFilter** filter);
