/*
 * Draws the on-screen text lines over the client area of a window with GDI. `DrawOsd` refreshes
 * the clock lines in the caller's `OsdTexts`, resolves the position codes of each shown slot
 * against the client size of the moment, and paints the slot. Codes are resolved anew on each
 * call, so texts placed by percentage or from the far edge follow a resized window.
 */
#include "player/nimbrel/Osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// No upper bound is tested with this, because 0x7FFFFFFF is already the largest `int32_t`.
constexpr int32_t kPercentFirst = 0x7F000000;
/// "SimSun" in code page 936.
constexpr char kFaceName[] = "\xCB\xCE\xCC\xE5";
// Font scale: a client height of 768 doubles the system font's height (768 / 384). Below 300 lines
// or 400 columns the font shrinks no further, so it stays legible.
constexpr int kReferenceHeight = 384, kSmallestHeight = 300;
constexpr int kReferenceWidth = 474, kSmallestWidth = 400;

// Cuts the text at 256 bytes and stores no terminator, so readers must go by `length`.
void SetText(OsdSlot& slot, const char* text)
{
    slot.length = static_cast<int32_t>(std::min(std::strlen(text), sizeof slot.text));
    std::memcpy(slot.text, text, slot.length);
}

} // namespace

int32_t ResolveOsdCoordinate(int32_t code, int32_t extent)
{
    if (code >= kPercentFirst)
    {
        // 0x7F32FFF6 with an extent of 720 gives 50 percent, 360, plus the signed offset -10: 350.
        // The product is formed in 64 bits so that a large extent cannot overflow.
        const int32_t percent = (code >> 16) & 0xFF;
        const auto offset = static_cast<int16_t>(code & 0xFFFF);
        return static_cast<int32_t>(int64_t{extent} * percent / 100) + offset;
    }
    // The code is negative, so adding it moves inward: -20 with an extent of 720 gives 700.
    if (code < 0)
        return extent + code;
    return code;
}

void ResolveOsdPos(HWND window, int32_t xCode, int32_t yCode, int32_t* x, int32_t* y)
{
    RECT client{};
    GetClientRect(window, &client);
    *x = ResolveOsdCoordinate(xCode, client.right - client.left);
    *y = ResolveOsdCoordinate(yCode, client.bottom - client.top);
}

int DrawOsd(HWND window, OsdTexts& osd, VideoDrawCallback callback, void* user)
{
    // Without a window GetDC would give the whole screen's.
    if (!window)
        return -1;
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    HDC dc = GetDC(window);
    if (!dc)
        return -1;
    SetBkMode(dc, TRANSPARENT);

    LOGFONTA face{};
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof face, &face);
    face.lfHeight = face.lfHeight * std::max(height, kSmallestHeight) / kReferenceHeight;
    face.lfWidth = face.lfWidth * std::max(width, kSmallestWidth) / kReferenceWidth;
    std::memcpy(face.lfFaceName, kFaceName, sizeof kFaceName);
    HFONT font = CreateFontIndirectA(&face);
    // If no font could be made, the DC keeps the one it has and the texts are still drawn.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;

    // One clock reading fills both lines, so date and time agree across midnight.
    if (osd.date.show || osd.time.show)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
        SetText(osd.date, text);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
        SetText(osd.time, text);
    }
    OsdSlot* const order[] = {&osd.date,     &osd.time,     &osd.texts[0], &osd.texts[1],
                              &osd.texts[2], &osd.texts[3], &osd.texts[4], &osd.texts[5]};
    for (OsdSlot* slot : order)
    {
        if (!slot->show)
            continue;
        SetTextColor(dc, slot->color);
        int32_t x = 0, y = 0;
        ResolveOsdPos(window, slot->x, slot->y, &x, &y);
        // The length comes with the slot, so it is held to the array before GDI reads that many
        // bytes.
        const int length = std::clamp(slot->length, 0, static_cast<int32_t>(sizeof slot->text));
        SIZE extent{};
        GetTextExtentPointA(dc, slot->text, length, &extent);
        if (x + extent.cx > width)
            x = width - extent.cx;
        if (y + extent.cy > height)
            y = height - extent.cy;
        TextOutA(dc, x, y, slot->text, length);
    }

    // GDI does not delete a font that is selected into a DC, so the earlier one goes back first.
    if (font)
    {
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    if (callback)
        callback(user, dc);
    ReleaseDC(window, dc);
    return 0;
}
