#pragma once

#include "tests/player/nimbrel/DirectDrawStubs.h"

#include <cstdint>
#include <vector>

namespace test
{

/// What a fake DirectDraw object was asked to do, and how it is to misbehave. One at a time: the factory below hands
/// out a fake over the log that is current.
struct DrawLog
{
    struct Blit
    {
        RECT source;
        DWORD flags;
        DWORD effects;
        std::vector<uint8_t> content; ///< the offscreen surface's bytes at the time
    };

    // The driver.
    std::vector<DWORD> fourCcs;
    HRESULT lockError = DD_OK; ///< given by the next `lockFailures` Locks of an offscreen surface
    int lockFailures = 0;
    bool restoreWorks = true;
    HRESULT blitError = DD_OK; ///< given by the next `blitFailures` Blts
    int blitFailures = 0;

    // What happened.
    std::vector<DWORD> offscreenSurfaces; ///< FourCC of every offscreen surface made after the probe
    std::vector<SIZE> offscreenSizes;
    int probeSurfaces = 0;
    int primarySurfaces = 0;
    int locks = 0;
    int restores = 0;
    HWND clipperWindow = nullptr;
    std::vector<Blit> blits;
    LONG pitch = 0; ///< of the last offscreen surface

    bool probing = true; ///< surfaces of 720 × 576 made before the first primary count as the probe's
};

/// Makes the render's DirectDraw object over `log`, which must outlive it.
void UseFakeDirectDraw(DrawLog* log);
HRESULT WINAPI FakeDirectDrawCreate(GUID* device, void** object, REFIID iid, IUnknown* outer);

} // namespace test
