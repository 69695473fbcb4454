#include "tests/support/Window.h"

#include "win/Event.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace test
{
namespace
{

constexpr char kClassName[] = "KorvaneTestWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        return 1; // the picture is drawn by DirectDraw, not painted over with the background
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

Window::Window(int x, int y, int width, int height, bool visible)
{
    win::Event ready{win::Event::ManualReset};
    m_thread.Start([&, x, y, width, height, visible] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassA(&windowClass);
        RECT frame{x, y, x + width, y + height};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        m_window = CreateWindowA(kClassName, "Korvane", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), frame.left,
                                 frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        ready.Set();
        if (!m_window)
            return;
        UpdateWindow(m_window);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    });
    ready.Wait();
    if (!m_window)
        throw std::runtime_error{"no window could be made"};
}

Window::~Window()
{
    PostMessageA(m_window, WM_CLOSE, 0, 0);
    PostThreadMessageA(m_thread.Id(), WM_QUIT, 0, 0);
    m_thread.Join();
}

COLORREF Window::Pixel(int x, int y) const
{
    HDC dc = GetDC(m_window);
    const COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(m_window, dc);
    return color;
}

void Window::SaveBmp(const std::string& path) const
{
    RECT client;
    GetClientRect(m_window, &client);
    const int width = client.right, height = client.bottom;
    HDC dc = GetDC(m_window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{sizeof info, width, height, 1, 24, BI_RGB};
    const int rowSize = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowSize) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(m_window, dc);

    BITMAPFILEHEADER header{0x4D42, static_cast<DWORD>(sizeof header + sizeof info + pixels.size()), 0, 0,
                            sizeof header + sizeof info};
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(&header, sizeof header, 1, file);
        std::fwrite(&info, sizeof info, 1, file);
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
    }
}

bool Near(COLORREF actual, COLORREF expected, int tolerance)
{
    return std::abs(GetRValue(actual) - GetRValue(expected)) <= tolerance &&
           std::abs(GetGValue(actual) - GetGValue(expected)) <= tolerance &&
           std::abs(GetBValue(actual) - GetBValue(expected)) <= tolerance;
}

} // namespace test
