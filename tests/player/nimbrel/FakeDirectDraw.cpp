/*
 * Plays the part of DirectDraw without a display: calls are recorded in a DrawLog, and the
 * failures set there are acted out. UseFakeDirectDraw names the log, then FakeDirectDrawCreate
 * hands out the object that makes clippers and surfaces. They share the one log through g_log, so
 * it has to be set before any of them is used.
 */
#include "tests/player/nimbrel/FakeDirectDraw.h"

#include <algorithm>

namespace test
{
namespace
{

// Not owned. Objects look it up at each call, so a new log also takes over the objects that
// already exist.
DrawLog* g_log = nullptr;

class FakeClipper final : public DirectDrawClipperStub
{
public:
    STDMETHOD(SetHWnd)(DWORD, HWND window) override
    {
        g_log->clipperWindow = window;
        return DD_OK;
    }
};

class FakeSurface final : public DirectDrawSurface7Stub
{
public:
    /// An offscreen surface of this FourCC, or the primary surface for 0.
    FakeSurface(DWORD fourCc, LONG width, LONG height) : m_fourCc{fourCc}, m_height{height}
    {
        const bool packed = fourCc == MAKEFOURCC('U', 'Y', 'V', 'Y');
        // Pitches wider than the picture, as drivers give them, so that strides are told apart.
        m_pitch = packed ? width * 2 + 64 : ((width + 31) & ~31) + 32;
        // For a width of 720 the pitch is 1504 in UYVY and 736 + 32 = 768 otherwise. A planar
        // 4:2:0 picture needs one and a half times pitch × height, so twice that holds it. Bytes
        // the caller never writes stay 0xEE in the recorded blits.
        m_bytes.assign(static_cast<size_t>(m_pitch) * height * (packed ? 1 : 2), 0xEE);
    }

    STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC2 description, DWORD, HANDLE) override
    {
        ++g_log->locks;
        if (g_log->lockFailures > 0)
        {
            // Failures run out by count, not through Restore: with lockFailures at 2, two Locks
            // return lockError and the third succeeds. `locks` counts all three.
            --g_log->lockFailures;
            return g_log->lockError;
        }
        description->lpSurface = m_bytes.data();
        description->lPitch = m_pitch;
        g_log->pitch = m_pitch;
        return DD_OK;
    }
    STDMETHOD(Unlock)(LPRECT) override { return DD_OK; }
    STDMETHOD(Restore)() override
    {
        ++g_log->restores;
        return g_log->restoreWorks ? DD_OK : DDERR_WRONGMODE;
    }
    STDMETHOD(SetClipper)(LPDIRECTDRAWCLIPPER) override { return DD_OK; }
    STDMETHOD(Blt)(LPRECT, LPDIRECTDRAWSURFACE7 source, LPRECT sourceRect, DWORD flags, LPDDBLTFX effects) override
    {
        // A failed blit uses up one failure and leaves no entry in `blits`.
        if (g_log->blitFailures > 0)
        {
            --g_log->blitFailures;
            return g_log->blitError;
        }
        auto* surface = static_cast<FakeSurface*>(source);
        // The bytes are copied, so a later frame written to the same surface does not change this
        // entry. sourceRect must not be null here; effects may be, and is then logged as 0.
        g_log->blits.push_back({*sourceRect, flags, effects ? effects->dwDDFX : 0, surface->m_bytes});
        return DD_OK;
    }

private:
    DWORD m_fourCc;
    LONG m_height;
    LONG m_pitch;
    std::vector<uint8_t> m_bytes;
};

class FakeDirectDraw final : public DirectDraw7Stub
{
public:
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return DD_OK; }
    STDMETHOD(GetCaps)(LPDDCAPS driver, LPDDCAPS) override
    {
        driver->dwNumFourCCCodes = static_cast<DWORD>(g_log->fourCcs.size());
        return DD_OK;
    }
    STDMETHOD(GetFourCCCodes)(LPDWORD count, LPDWORD codes) override
    {
        // A null `codes` just asks for the number. With three codes and room for two, two are
        // copied and *count comes back as 3.
        const DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(g_log->fourCcs.size()));
        if (codes)
            std::copy_n(g_log->fourCcs.begin(), n, codes);
        *count = static_cast<DWORD>(g_log->fourCcs.size());
        return DD_OK;
    }
    STDMETHOD(CreateClipper)(DWORD, LPDIRECTDRAWCLIPPER* clipper, IUnknown*) override
    {
        *clipper = new FakeClipper;
        return DD_OK;
    }
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2 description, LPDIRECTDRAWSURFACE7* surface, IUnknown*) override
    {
        if (description->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)
        {
            ++g_log->primarySurfaces;
            // The first primary surface ends the probe; offscreen surfaces made from here on are
            // logged by format and size.
            g_log->probing = false;
            *surface = new FakeSurface{0, 1024, 768};
            return DD_OK;
        }
        const DWORD fourCc = description->ddpfPixelFormat.dwFourCC;
        if (std::find(g_log->fourCcs.begin(), g_log->fourCcs.end(), fourCc) == g_log->fourCcs.end())
            return DDERR_INVALIDPIXELFORMAT;
        // What tells a probe surface is the order of creation alone; its size is not looked at.
        if (g_log->probing)
            ++g_log->probeSurfaces;
        else
        {
            g_log->offscreenSurfaces.push_back(fourCc);
            g_log->offscreenSizes.push_back(
                {static_cast<LONG>(description->dwWidth), static_cast<LONG>(description->dwHeight)});
        }
        *surface =
            new FakeSurface{fourCc, static_cast<LONG>(description->dwWidth), static_cast<LONG>(description->dwHeight)};
        return DD_OK;
    }
};

} // namespace

void UseFakeDirectDraw(DrawLog* log)
{
    g_log = log;
}

HRESULT WINAPI FakeDirectDrawCreate(GUID*, void** object, REFIID, IUnknown*)
{
    *object = static_cast<IDirectDraw7*>(new FakeDirectDraw);
    return DD_OK;
}

} // namespace test
