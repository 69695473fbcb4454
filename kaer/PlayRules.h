#pragma once

// The play ports' rules apart from their threads: pacing, picture copying and the settings value. No Windows
// header, so that they are checked with tables and no waiting.

#include "codecs/hi_h264dec/HiH264Dec.h"

#include <cstddef>
#include <cstdint>

namespace kaer
{

/// Hundredths of a second after which media time starts again at 0.
constexpr int64_t kMediaTimeWrap = 6'553'600;

/// The frames that the pacing aims to keep queued, when the settings file names none.
constexpr int32_t kDefaultCushion = 5;
/// The delay when the time stamps give none that makes sense, in milliseconds.
constexpr int32_t kFallbackDelay = 40;

/// The frame cushion from the text of the setting: its leading decimal digits (none read 0); 2 to 10 stand, any other
/// value gives 10.
int32_t CushionFromSetting(const char* text);

/// The wait after releasing the frame stamped `taken` in milliseconds, when the next frame is stamped `next` (-1 when
/// the queue is now empty) and `queued` frames still wait. Steps of 2 s or more, backwards steps beyond a wrap, and an
/// empty queue count as 40 ms; then the wait shrinks by a quarter of itself for every frame above the cushion and grows
/// by as much for every frame below. The caller keeps the last delay when `next` equals `taken`.
int32_t ReleaseDelay(int32_t taken, int32_t next, int32_t cushion, int32_t queued);

/// What one pass of the pacing thread did.
enum class Release
{
    Done,   ///< one frame moved into the decoder input
    NoRoom, ///< the decoder input is too full
    Empty   ///< no frame waits
};

/// How the pacing thread waits after a pass.
struct PacingWait
{
    enum Kind
    {
        None,     ///< the next pass at once
        Sleep,    ///< `milliseconds`
        ForFrame, ///< until a frame is queued, at most `milliseconds`
    } kind;
    int32_t milliseconds;

    bool operator==(const PacingWait&) const = default;
};

/// The pacing delay is slept when it is 1 to 999 ms; a shorter one asks for the next release at once, but with
/// nothing to release the thread waits for a frame, or for the decoder to read, rather than spin.
PacingWait NextPacingWait(Release release, int32_t delay);

/// Bytes of the YV12 block for a picture: a frame, or a field pair of twice the field's height.
size_t PictureBytes(const H264DecPicture& picture);

/// Writes a frame, or one field of a pair into its lines of the pair, as Y, then V, then U planes of compact lines.
/// True when the block is complete: after a frame or a second field. `out` holds PictureBytes(picture).
bool CopyPictureOut(uint8_t* out, const H264DecPicture& picture);

/// The audio thread's pause before it decodes the next entry, by the entries that wait.
int32_t AudioPause(int32_t queued);

} // namespace kaer
