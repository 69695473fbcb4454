/*
 * Lets a double write just the calls its test needs: a call it did not foresee comes back as a
 * failed HRESULT. One class covers the device, the other its buffers, and CountedStub gives both
 * their reference count. FakeDirectSound.cpp derives from both and supplies QueryInterface,
 * without which neither class can be instantiated.
 */
#pragma once

// Bases for doubles of the DirectSound 8 interfaces: every method fails with E_NOTIMPL until a double overrides it,
// and the reference count deletes the object. QueryInterface is left to the double.

#include "tests/player/nimbrel/CountedStub.h"
#include "win/Win32.h"

#include <mmsystem.h>

#include <dsound.h>

namespace test
{

// A failing stub leaves its out parameters as the caller set them, so the code under test has to
// look at the HRESULT before it reads a pointer or a value.
class DirectSound8Stub : public CountedStub<IDirectSound8>
{
public:
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC, LPLPDIRECTSOUNDBUFFER, IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(GetCaps)(LPDSCAPS) override { return E_NOTIMPL; }
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Compact)() override { return E_NOTIMPL; }
    STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetSpeakerConfig)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(LPCGUID) override { return E_NOTIMPL; }
    STDMETHOD(VerifyCertification)(LPDWORD) override { return E_NOTIMPL; }
};

/// One object for both buffer interfaces, as DirectSound gives it.
class DirectSoundBuffer8Stub : public CountedStub<IDirectSoundBuffer, IDirectSoundBuffer8>
{
public:
    // One override here fills the matching slot in both interfaces, so a double that overrides
    // Lock or Play behaves the same whichever of the two pointers the caller holds.
    STDMETHOD(GetCaps)(LPDSBCAPS) override { return E_NOTIMPL; }
    STDMETHOD(GetCurrentPosition)(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVolume)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPan)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    STDMETHOD(Lock)(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Play)(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetCurrentPosition)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    STDMETHOD(SetVolume)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetPan)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetFrequency)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override { return E_NOTIMPL; }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Restore)() override { return E_NOTIMPL; }
    // SetFX, AcquireResources and GetObjectInPath belong to IDirectSoundBuffer8 alone; the methods
    // above are in IDirectSoundBuffer too.
    STDMETHOD(SetFX)(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(AcquireResources)(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetObjectInPath)(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }
};

} // namespace test
