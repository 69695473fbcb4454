/*
 * Supplies complete but inert implementations of the DirectDraw 7 object, surface and clipper, so
 * that a double need only write the calls its test is about. CountedStub adds the reference
 * counting, and the bodies here hold no state. A new object already carries one reference, which
 * belongs to whoever created it; a double can pass that on through an out parameter without
 * calling AddRef. Since the last Release uses delete, doubles have to be made with new.
 */
#pragma once

// Bases for doubles of the DirectDraw 7 interfaces: every method fails with E_NOTIMPL until a double overrides it,
// and the last Release deletes the object.

#include "tests/player/nimbrel/CountedStub.h"

#include <ddraw.h>

namespace test
{

// Overrides the pure virtual methods of IDirectDraw7 that CountedStub leaves open; if one were
// missing, the class and its doubles would be abstract. `override` makes the compiler compare each
// signature with ddraw.h. The order of declarations here is free, because the interface itself
// fixes the order of the method table.
class DirectDraw7Stub : public CountedStub<IDirectDraw7>
{
public:
    // Refuses every interface, even IUnknown, and takes no reference. The out pointer is not
    // written, so a caller must go by the result and not by the pointer.
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD(Compact)() override { return E_NOTIMPL; }
    STDMETHOD(CreateClipper)(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(CreatePalette)(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override { return E_NOTIMPL; }
    // Fails without touching the out pointer, as the other creating methods do. A double that
    // overrides it must store an object whose reference the caller will release.
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2, LPDIRECTDRAWSURFACE7*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(DuplicateSurface)(LPDIRECTDRAWSURFACE7, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
    STDMETHOD(EnumDisplayModes)(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2) override { return E_NOTIMPL; }
    STDMETHOD(EnumSurfaces)(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
    STDMETHOD(FlipToGDISurface)() override { return E_NOTIMPL; }
    STDMETHOD(GetCaps)(LPDDCAPS, LPDDCAPS) override { return E_NOTIMPL; }
    STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    // Neither the count nor the list is written: a caller that set its count to 0 beforehand still
    // finds 0 codes after the failure.
    STDMETHOD(GetFourCCCodes)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetGDISurface)(LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
    STDMETHOD(GetMonitorFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetScanLine)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVerticalBlankStatus)(WINBOOL*) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(RestoreDisplayMode)() override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetDisplayMode)(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    // Returns at once without waiting, so a loop paced by this call would run unchecked on a bare
    // stub.
    STDMETHOD(WaitForVerticalBlank)(DWORD, HANDLE) override { return E_NOTIMPL; }
    STDMETHOD(GetAvailableVidMem)(LPDDSCAPS2, LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetSurfaceFromDC)(HDC, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
    STDMETHOD(RestoreAllSurfaces)() override { return E_NOTIMPL; }
    STDMETHOD(TestCooperativeLevel)() override { return E_NOTIMPL; }
    STDMETHOD(GetDeviceIdentifier)(LPDDDEVICEIDENTIFIER2, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(StartModeTest)(LPSIZE, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EvaluateMode)(DWORD, DWORD*) override { return E_NOTIMPL; }
};

// Follows the same pattern for surfaces. ddraw.h defines DDERR_UNSUPPORTED as E_NOTIMPL, so code
// under test sees a call that a double left out as an unsupported operation, not as a lost
// surface. Such a call takes the general error path and does not start a restore.
class DirectDrawSurface7Stub : public CountedStub<IDirectDrawSurface7>
{
public:
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE7) override { return E_NOTIMPL; }
    STDMETHOD(AddOverlayDirtyRect)(LPRECT) override { return E_NOTIMPL; }
    STDMETHOD(Blt)(LPRECT, LPDIRECTDRAWSURFACE7, LPRECT, DWORD, LPDDBLTFX) override { return E_NOTIMPL; }
    STDMETHOD(BltBatch)(LPDDBLTBATCH, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(BltFast)(DWORD, DWORD, LPDIRECTDRAWSURFACE7, LPRECT, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(DeleteAttachedSurface)(DWORD, LPDIRECTDRAWSURFACE7) override { return E_NOTIMPL; }
    STDMETHOD(EnumAttachedSurfaces)(LPVOID, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
    STDMETHOD(EnumOverlayZOrders)(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
    STDMETHOD(Flip)(LPDIRECTDRAWSURFACE7, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS2, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
    STDMETHOD(GetBltStatus)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetCaps)(LPDDSCAPS2) override { return E_NOTIMPL; }
    STDMETHOD(GetClipper)(LPDIRECTDRAWCLIPPER*) override { return E_NOTIMPL; }
    STDMETHOD(GetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
    STDMETHOD(GetDC)(HDC*) override { return E_NOTIMPL; }
    STDMETHOD(GetFlipStatus)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetOverlayPosition)(LPLONG, LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPalette)(LPDIRECTDRAWPALETTE*) override { return E_NOTIMPL; }
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT) override { return E_NOTIMPL; }
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(LPDIRECTDRAW, LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    // The answer is neither DD_OK nor DDERR_SURFACELOST. A double that simulates loss has to
    // override this if its caller asks here instead of reading the result of Lock or Blt.
    STDMETHOD(IsLost)() override { return E_NOTIMPL; }
    // The descriptor stays as the caller filled it, with no pitch or memory pointer supplied. A
    // double that lets Lock succeed must set both and needs an Unlock that succeeds as well.
    STDMETHOD(Lock)(LPRECT, LPDDSURFACEDESC2, DWORD, HANDLE) override { return E_NOTIMPL; }
    STDMETHOD(ReleaseDC)(HDC) override { return E_NOTIMPL; }
    STDMETHOD(Restore)() override { return E_NOTIMPL; }
    STDMETHOD(SetClipper)(LPDIRECTDRAWCLIPPER) override { return E_NOTIMPL; }
    STDMETHOD(SetColorKey)(DWORD, LPDDCOLORKEY) override { return E_NOTIMPL; }
    STDMETHOD(SetOverlayPosition)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetPalette)(LPDIRECTDRAWPALETTE) override { return E_NOTIMPL; }
    STDMETHOD(Unlock)(LPRECT) override { return E_NOTIMPL; }
    STDMETHOD(UpdateOverlay)(LPRECT, LPDIRECTDRAWSURFACE7, LPRECT, DWORD, LPDDOVERLAYFX) override { return E_NOTIMPL; }
    STDMETHOD(UpdateOverlayDisplay)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(UpdateOverlayZOrder)(DWORD, LPDIRECTDRAWSURFACE7) override { return E_NOTIMPL; }
    STDMETHOD(GetDDInterface)(LPVOID*) override { return E_NOTIMPL; }
    STDMETHOD(PageLock)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(PageUnlock)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetSurfaceDesc)(LPDDSURFACEDESC2, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetPrivateData)(REFGUID, LPVOID, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetPrivateData)(REFGUID, LPVOID, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(FreePrivateData)(REFGUID) override { return E_NOTIMPL; }
    STDMETHOD(GetUniquenessValue)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(ChangeUniquenessValue)() override { return E_NOTIMPL; }
    STDMETHOD(SetPriority)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetPriority)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetLOD)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetLOD)(LPDWORD) override { return E_NOTIMPL; }
};

// Does the same for the clipper. It remembers no window: SetHWnd fails and GetHWnd leaves its out
// parameter alone, so a double that is to report the window has to store the handle in its own
// SetHWnd.
class DirectDrawClipperStub : public CountedStub<IDirectDrawClipper>
{
public:
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD(GetClipList)(LPRECT, LPRGNDATA, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetHWnd)(HWND*) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(LPDIRECTDRAW, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(IsClipListChanged)(WINBOOL*) override { return E_NOTIMPL; }
    STDMETHOD(SetClipList)(LPRGNDATA, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetHWnd)(DWORD, HWND) override { return E_NOTIMPL; }
};

} // namespace test
