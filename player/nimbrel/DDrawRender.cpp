/*
 * Shows decoded pictures by copying them into an offscreen YUV surface and letting DirectDraw
 * stretch that onto the screen. Init creates the DirectDraw object, tries out the YUV formats and
 * makes the clipper; SetWindow then ties the clipper to a window, and after that RenderFrame can
 * be called for each picture. RenderFrame picks a surface format from m_support and hands the
 * picture to one of two filling paths, which meet again in Blit. Both surfaces are kept from
 * picture to picture, and a null pointer to one is the sign to make it again.
 */
#include "player/nimbrel/DDrawRender.h"

#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/PlanarToUyvy.h"

#include <cstring>
#include <vector>

namespace
{

// MAKEFOURCC puts the first letter into the lowest byte, so UYVY becomes 0x59565955.
constexpr DWORD kFourCcUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCcYv12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kFourCcI420 = MAKEFOURCC('I', '4', '2', '0');
// Size of the trial surface in the format probe only; a larger picture may still be refused later,
// in CreateOffscreenSurface.
constexpr int32_t kProbeWidth = 720;
constexpr int32_t kProbeHeight = 576;

// 0 stands for a format without a code; the callers that create surfaces turn it into -3 before
// DirectDraw is asked.
DWORD FourCcOf(int32_t format)
{
    switch (format)
    {
    case kFormatUyvy:
        return kFourCcUyvy;
    case kFormatPlanar:
        return kFourCcYv12;
    case kFormatI420:
        return kFourCcI420;
    default:
        return 0;
    }
}

bool IsAllZero(const GUID* device)
{
    static constexpr GUID kZero{};
    return !device || std::memcmp(device, &kZero, sizeof kZero) == 0;
}

/// Found while the module loads: a function's static would need a guard, which leaves a lock and a record of the
/// thread behind when the module unloads.
const bool g_underWine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;

/// The tear-free blit that the product asks for. Wine's DirectDraw accepts DDBLTFX_NOTEARING on YUV blits and then
/// leaves the window black, so there, and only there, the effect is left out.
DWORD TearFreeEffect()
{
    return g_underWine ? 0 : DDBLTFX_NOTEARING;
}

// Goes row by row because the surface pitch may exceed the picture width: with width 720 and pitch
// 768, row 2 starts at offset 1536, and the 48 bytes after each row stay untouched.
void CopyPlane(const uint8_t* source, int sourceStride, uint8_t* target, LONG targetPitch, int width, int rows)
{
    for (int row = 0; row < rows; ++row)
        std::memcpy(target + row * targetPitch, source + row * sourceStride, width);
}

} // namespace

DDrawRender::~DDrawRender()
{
    if (m_initialised)
        Release();
}

int DDrawRender::Init(const GUID* device)
{
    if (m_initialised)
        return 0;
    // A writable copy, since the factory takes a non-const GUID pointer. It is passed on only for
    // a real device; otherwise the factory gets NULL.
    GUID chosen = IsAllZero(device) ? GUID{} : *device;
    // The factory's reference goes straight into the owner: this toolchain's ComPtr::Attach would add one of its own,
    // and the object, with the device and screen-sized buffers behind it, would outlive the render.
    if (FAILED(m_factory(IsAllZero(device) ? nullptr : &chosen,
                         reinterpret_cast<void**>(m_directDraw.ReleaseAndGetAddressOf()), IID_IDirectDraw7, nullptr)) ||
        !m_directDraw)
    {
        m_directDraw.Reset();
        return -1;
    }
    // The normal level needs no window, so none is given. A driver without a usable YUV format
    // does not fail here: ProbeFourCC still returns 0, and RenderFrame then draws nothing.
    if (FAILED(m_directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL)) || ProbeFourCC() != 0 ||
        FAILED(m_directDraw->CreateClipper(0, m_clipper.ReleaseAndGetAddressOf(), nullptr)))
    {
        m_clipper.Reset();
        m_directDraw.Reset();
        return -1;
    }
    m_initialised = true;
    return 0;
}

void DDrawRender::Release()
{
    // The surfaces and the clipper go before the DirectDraw object that made them.
    m_offscreen.Reset();
    m_primary.Reset();
    m_clipper.Reset();
    m_directDraw.Reset();
    m_surfacePicture = {};
    m_initialised = false;
}

int DDrawRender::SetWindow(HWND window)
{
    if (!m_initialised || FAILED(m_clipper->SetHWnd(0, window)))
        return -1;
    m_window = window;
    return 0;
}

// The values are amounts to cut off each side, not corner coordinates. They take effect with the
// next blit and may be set before Init.
int DDrawRender::SetClipArea(int left, int top, int right, int bottom)
{
    m_margins = {left, top, right, bottom};
    return 0;
}

int DDrawRender::ProbeFourCC()
{
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(m_directDraw->GetCaps(&caps, nullptr)))
        return -1;
    DWORD count = caps.dwNumFourCCCodes;
    std::vector<DWORD> codes(count);
    if (count && FAILED(m_directDraw->GetFourCCCodes(&count, codes.data())))
        return -1;
    // The count that comes back may differ from the array's size; the smaller of the two keeps the
    // loop to codes that were filled in.
    codes.resize(std::min<size_t>(count, codes.size()));
    m_support = 0;
    for (const DWORD code : codes)
    {
        const int32_t format = code == kFourCcUyvy   ? kFormatUyvy
                               : code == kFourCcYv12 ? kFormatPlanar
                               : code == kFourCcI420 ? kFormatI420
                                                     : 0;
        // A listed code counts only once a surface of it could be made. The format number doubles
        // as the support bit, so a code listed twice changes nothing.
        if (format && TestOffscreenSurface(format) == 0)
            m_support |= format;
    }
    return 0;
}

HRESULT DDrawRender::MakeOffscreenSurface(int32_t format, int32_t width, int32_t height, IDirectDrawSurface7** surface)
{
    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // Video memory is demanded, so a format that works only in system memory fails the probe.
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    description.dwWidth = width;
    description.dwHeight = height;
    description.ddpfPixelFormat.dwSize = sizeof description.ddpfPixelFormat;
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC | DDPF_YUV;
    description.ddpfPixelFormat.dwFourCC = FourCcOf(format);
    // UYVY stores two pixels in four bytes, hence 16 bits for each.
    description.ddpfPixelFormat.dwYUVBitCount = format == kFormatUyvy ? 16 : 8;
    return m_directDraw->CreateSurface(&description, surface, nullptr);
}

int DDrawRender::TestOffscreenSurface(int32_t format)
{
    if (!m_directDraw)
        return -1;
    if (!FourCcOf(format))
        return -3;
    win::ComPtr<IDirectDrawSurface7> surface;
    if (const HRESULT result = MakeOffscreenSurface(format, kProbeWidth, kProbeHeight, &surface); FAILED(result))
    {
        DebugLog("[DDrawRender::TestOffscreenSurface] create offscr surface error = 0x%x\n", result);
        return -2;
    }
    return 0;
}

int DDrawRender::CreatePrimarySurface()
{
    if (!m_directDraw)
        return -1;
    // No size or pixel format is given, because the primary surface is the screen itself.
    DDSURFACEDESC2 description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (const HRESULT result = m_directDraw->CreateSurface(&description, m_primary.ReleaseAndGetAddressOf(), nullptr);
        FAILED(result))
    {
        DebugLog("[ddraw_render][CreatePrimarySurface] create primary surface error = 0x%x\n", result);
        m_primary.Reset();
        return -2;
    }
    // The clipper was bound to the window before; Wine clips only in that order.
    m_primary->SetClipper(m_clipper.Get());
    return 0;
}

int DDrawRender::CreateOffscreenSurface(const DecodedFrame& picture)
{
    if (!m_directDraw)
        return -1;
    // Strides are not compared, because filling the surface steps through the picture by its own
    // strides. The format here is the surface's, which RenderFrame may have changed from the
    // picture's.
    if (m_offscreen && m_surfacePicture.format == picture.format && m_surfacePicture.width == picture.width &&
        m_surfacePicture.height == picture.height)
        return 0;
    // Dropped first, so that a failure below leaves no surface behind and the next picture tries
    // again.
    m_offscreen.Reset();
    m_surfacePicture = {};
    if (!FourCcOf(picture.format))
        return -3;
    if (const HRESULT result = MakeOffscreenSurface(picture.format, picture.width, picture.height, &m_offscreen);
        FAILED(result))
    {
        DebugLog("[ddraw_render][CreateOffscreenSurface] create offscr surface error = 0x%x\n", result);
        m_offscreen.Reset();
        return -2;
    }
    m_surfacePicture.format = picture.format;
    m_surfacePicture.width = picture.width;
    m_surfacePicture.height = picture.height;
    DebugLog("[ddraw_render][CreateOffscreenSurface] surface size = %dx%d, y stride = %d, uv stride = %d\n",
             picture.width, picture.height, picture.stride_y, picture.stride_uv);
    return 0;
}

int DDrawRender::RenderFrame(const DecodedFrame* picture)
{
    if (!picture || !m_initialised || (picture->format != kFormatPlanar && picture->format != kFormatI420))
        return -1;
    if (!m_primary && CreatePrimarySurface() != 0)
        return -2;
    if (picture->width <= 0 || picture->height <= 0 || !picture->plane_y || !picture->plane_u || !picture->plane_v)
        return 0;
    // A copy, so that the format can be changed to the surface's while the caller's picture keeps
    // its own.
    DecodedFrame surface = *picture;
    // Only the first branch that matches is tried: if its surface cannot be made, the picture is
    // skipped without falling back to another format.
    if (picture->format == kFormatPlanar && (m_support & kSupportYv12))
    {
        if (CreateOffscreenSurface(surface) == 0)
            BlitYV12(surface);
    }
    else if (m_support & kSupportI420)
    {
        // A kFormatPlanar picture can go this way too, since BlitPlanar takes the U and V planes
        // by name and only their order in the surface differs. For a kFormatI420 picture this is
        // the only path.
        surface.format = kFormatI420;
        if (CreateOffscreenSurface(surface) == 0)
            BlitI420(surface);
    }
    else if (picture->format == kFormatPlanar && (m_support & kSupportUyvy))
    {
        surface.format = kFormatUyvy;
        if (CreateOffscreenSurface(surface) == 0)
            BlitUYVY(surface);
    }
    return 0;
}

bool DDrawRender::LockOffscreen(const DecodedFrame& picture, DDSURFACEDESC2& locked)
{
    RECT area{0, 0, picture.width, picture.height};
    locked = {};
    locked.dwSize = sizeof locked;
    const HRESULT result = m_offscreen->Lock(&area, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (SUCCEEDED(result))
        return true;
    // Even after a successful Restore this picture is given up; the surface is kept, and the next
    // picture fills it afresh.
    if (result != DDERR_SURFACELOST || FAILED(m_offscreen->Restore()))
    {
        m_offscreen.Reset();
        m_surfacePicture = {};
    }
    return false;
}

int DDrawRender::BlitPlanar(const DecodedFrame& picture, bool crFirst)
{
    if (!m_window || !m_primary || !m_offscreen)
        return -1;
    RECT destination;
    if (!GetClientRect(m_window, &destination))
        return -1;
    // The primary surface is addressed in screen coordinates, so the client rectangle is
    // converted; 2 is the number of its corner points.
    MapWindowPoints(m_window, HWND_DESKTOP, reinterpret_cast<POINT*>(&destination), 2);
    // An empty client area, as of a minimised window, ends the work before the lock, so there is
    // nothing to unlock.
    if (destination.left >= destination.right || destination.top >= destination.bottom)
        return -1;
    DDSURFACEDESC2 locked;
    if (!LockOffscreen(picture, locked))
        return -1;
    auto* target = static_cast<uint8_t*>(locked.lpSurface);
    const LONG pitch = locked.lPitch;
    const LONG chromaPitch = pitch / 2;
    const int chromaWidth = picture.width / 2;
    const int chromaRows = picture.height / 2;
    // The chroma planes follow the luma rows at half the pitch. For 720x576 with pitch 768, the
    // first begins at 768 * 576 = 442368 and the second 384 * 288 = 110592 bytes later, at 552960.
    // YV12 has V first, I420 has U first.
    uint8_t* first = target + pitch * picture.height;
    uint8_t* second = first + chromaPitch * chromaRows;
    CopyPlane(picture.plane_y, picture.stride_y, target, pitch, picture.width, picture.height);
    CopyPlane(crFirst ? picture.plane_v : picture.plane_u, picture.stride_uv, first, chromaPitch, chromaWidth,
              chromaRows);
    CopyPlane(crFirst ? picture.plane_u : picture.plane_v, picture.stride_uv, second, chromaPitch, chromaWidth,
              chromaRows);
    // Must come before Blit, since a locked surface cannot be the source of a blit.
    m_offscreen->Unlock(nullptr);
    return Blit(picture, destination);
}

int DDrawRender::BlitUYVY(const DecodedFrame& picture)
{
    if (!m_window || !m_primary || !m_offscreen)
        return -1;
    RECT destination;
    if (!GetWindowRect(m_window, &destination))
        return -1;
    DDSURFACEDESC2 locked;
    if (!LockOffscreen(picture, locked))
        return -1;
    // Writes the packed pixels straight into the locked surface, stepping by its pitch, so no
    // buffer is needed in between.
    PlanarToUyvy(picture.plane_y, picture.stride_y, picture.plane_u, picture.plane_v, picture.stride_uv,
                 static_cast<uint8_t*>(locked.lpSurface), picture.width, picture.height, locked.lPitch);
    m_offscreen->Unlock(nullptr);
    return Blit(picture, destination);
}

int DDrawRender::Blit(const DecodedFrame& picture, RECT destination)
{
    // Margins of 8 at left and right on a 720x576 picture leave columns 8 up to 712; Blt stretches
    // that part over the whole destination.
    RECT source{m_margins.left, m_margins.top, picture.width - m_margins.right, picture.height - m_margins.bottom};
    DDBLTFX effects{};
    effects.dwSize = sizeof effects;
    effects.dwDDFX = TearFreeEffect();
    const HRESULT result = m_primary->Blt(&destination, m_offscreen.Get(), &source, DDBLT_ASYNC | DDBLT_DDFX, &effects);
    if (SUCCEEDED(result))
        return 0;
    // With m_primary cleared, RenderFrame creates the surface and sets its clipper again for the
    // next picture. The -1 goes no further, as RenderFrame does not look at it.
    if (result != DDERR_SURFACELOST || FAILED(m_primary->Restore()))
        m_primary.Reset();
    return -1;
}
