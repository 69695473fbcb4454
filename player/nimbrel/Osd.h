#pragma once

#include "win/Win32.h"

#include <cstdint>

/// One line of on-screen text, as the OSD messages carry it (text at byte 24, length at byte 280).
struct OsdSlot
{
    int32_t show; ///< non-zero: drawn
    COLORREF color;
    int32_t x; ///< position codes, see ResolveOsdPos
    int32_t y;
    int32_t spare[2];
    char text[256]; ///< not terminated
    int32_t length; ///< 0 to 256
};
static_assert(offsetof(OsdSlot, text) == 24 && offsetof(OsdSlot, length) == 280);

/// The six caller texts and the local date and time lines.
struct OsdTexts
{
    OsdSlot texts[6];
    OsdSlot date; ///< index -1
    OsdSlot time; ///< index -2
};

using VideoDrawCallback = void (*)(void* user, HDC dc);

/// A position code: 0x7F000000 to 0x7FFFFFFF is p percent of `extent` (p in bits 16 to 23) plus the signed low 16
/// bits; a negative value counts back from the far edge; any other value is pixels from the near edge.
int32_t ResolveOsdCoordinate(int32_t code, int32_t extent);
/// Both coordinates in the window's client area.
void ResolveOsdPos(HWND window, int32_t xCode, int32_t yCode, int32_t* x, int32_t* y);

/// Paints the date, time and text slots that show onto the window with GDI, in a font scaled to the client area,
/// each pulled back inside it when it would overflow, then calls `callback` with the window's DC.
/// -1 without a window or DC (then the callback is not called either).
int DrawOsd(HWND window, OsdTexts& osd, VideoDrawCallback callback, void* user);
