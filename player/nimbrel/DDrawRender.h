#pragma once

#include "player/nimbrel/DecodedFrame.h"
#include "win/ComPtr.h"

#include <ddraw.h>

#include <cstdint>

/// Draws stored pictures into a window with DirectDraw 7: the planes go into a YUV offscreen surface (YV12 preferred,
/// then I420, then UYVY, as the display driver offers them), which is blitted less the clip margins onto the window's
/// area of the primary surface through a clipper bound to the window. Lost surfaces are restored; a surface that
/// cannot be, or any other lock or blit error, is dropped and made anew with the next picture.
/// Owned and used by one thread (the display thread); it has no lock.
class DDrawRender
{
public:
    using Factory = HRESULT(WINAPI*)(GUID* device, void** object, REFIID iid, IUnknown* outer);

    /// Surface support bits, the same numbers as the picture formats.
    enum Support : int32_t
    {
        kSupportUyvy = kFormatUyvy,
        kSupportYv12 = kFormatPlanar,
        kSupportI420 = kFormatI420,
    };

    /// `factory` makes the DirectDraw object; tests give one of their own.
    explicit DDrawRender(Factory factory = DirectDrawCreateEx) : m_factory{factory} {}
    ~DDrawRender();
    DDrawRender(const DDrawRender&) = delete;
    DDrawRender& operator=(const DDrawRender&) = delete;

    /// DirectDraw on this device (NULL or all zero: the default display), and the probe of its YUV surfaces.
    /// 0 at once when done already; -1 on failure, with nothing kept.
    int Init(const GUID* device);
    void Release();
    /// -1 before Init or when the clipper refuses the window, which is then not kept.
    int SetWindow(HWND window);
    int SetClipArea(int left, int top, int right, int bottom);

    /// -1 for a NULL picture, before Init, or for a format other than 16 and 32; -2 when there is no primary surface;
    /// 0 otherwise, also when nothing could be drawn (no window, no usable surface, a failed blit).
    int RenderFrame(const DecodedFrame* picture);

    bool Initialised() const { return m_initialised; }
    int32_t SurfaceSupport() const { return m_support; }

private:
    int ProbeFourCC();
    int TestOffscreenSurface(int32_t format);
    int CreatePrimarySurface();
    int CreateOffscreenSurface(const DecodedFrame& picture);
    HRESULT MakeOffscreenSurface(int32_t format, int32_t width, int32_t height, IDirectDrawSurface7** surface);
    int BlitYV12(const DecodedFrame& picture) { return BlitPlanar(picture, true); }
    int BlitI420(const DecodedFrame& picture) { return BlitPlanar(picture, false); }
    int BlitPlanar(const DecodedFrame& picture, bool crFirst);
    int BlitUYVY(const DecodedFrame& picture);
    /// Locks the offscreen surface; on failure restores or drops it.
    bool LockOffscreen(const DecodedFrame& picture, DDSURFACEDESC2& locked);
    int Blit(const DecodedFrame& picture, RECT destination);

    Factory m_factory;
    bool m_initialised = false;
    HWND m_window = nullptr;
    win::ComPtr<IDirectDraw7> m_directDraw;
    win::ComPtr<IDirectDrawSurface7> m_primary;
    win::ComPtr<IDirectDrawSurface7> m_offscreen;
    win::ComPtr<IDirectDrawClipper> m_clipper;
    int32_t m_support = 0;
    DecodedFrame m_surfacePicture{}; ///< format, width and height of the offscreen surface
    RECT m_margins{};
};
