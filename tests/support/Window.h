#pragma once

#include "win/Thread.h"

#include <cstdint>
#include <string>

namespace test
{

/// A visible top-level window on the virtual display, with a thread of its own that pumps its messages. Needs the
/// launcher's --display.
class Window
{
public:
    /// The client area has this size and its top left corner at (x, y) of the screen. A window that is never shown
    /// costs nothing to close; one that was waits up to 2 s for the display to withdraw it.
    Window(int x, int y, int width, int height, bool visible = true);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return m_window; }
    /// The colour at this client point, read back from the screen.
    COLORREF Pixel(int x, int y) const;
    /// Saves what the window's client area shows as a 24-bit BMP file; for looking at it.
    void SaveBmp(const std::string& path) const;

private:
    win::Thread m_thread;
    HWND m_window = nullptr;
};

/// True when each channel of `actual` is within `tolerance` of `expected`.
bool Near(COLORREF actual, COLORREF expected, int tolerance);

} // namespace test
