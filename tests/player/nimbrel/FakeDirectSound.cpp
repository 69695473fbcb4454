/*
 * Plays the part of DirectSound without a sound device: the device and its buffer write what they
 * are asked to a SoundLog and fail as often as it says. UseFakeDirectSound has to set the log
 * before FakeDirectSoundCreate's object is used. The sample bytes live in the log rather than in
 * the buffer, so a test can read them while the player runs.
 */
#include "tests/player/nimbrel/FakeDirectSound.h"

namespace test
{
namespace
{

SoundLog* g_log = nullptr;

class FakeBuffer final : public DirectSoundBuffer8Stub
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        // Each interface is reached by its own cast, since the two base pointers of one object may
        // differ in address.
        if (iid == IID_IDirectSoundBuffer8)
            *object = static_cast<IDirectSoundBuffer8*>(this);
        else if (iid == IID_IDirectSoundBuffer || iid == IID_IUnknown)
            *object = static_cast<IDirectSoundBuffer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID*, LPDWORD, DWORD) override
    {
        ++g_log->locks;
        if (g_log->lockFailures > 0)
        {
            --g_log->lockFailures;
            return g_log->lockError;
        }
        // Held until Unlock, so that SoundLog::Bytes waits for a write in progress. A Lock that
        // failed above has not taken the mutex and must not be followed by Unlock. The region is
        // given in one piece, so offset + bytes must stay within the buffer.
        g_log->mutex.lock();
        *first = g_log->bytes.data() + offset;
        *firstBytes = bytes;
        return DS_OK;
    }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override
    {
        g_log->mutex.unlock();
        return DS_OK;
    }
    STDMETHOD(Play)(DWORD, DWORD, DWORD) override
    {
        ++g_log->plays;
        if (g_log->playFailures > 0)
        {
            --g_log->playFailures;
            return g_log->playError;
        }
        return DS_OK;
    }
    STDMETHOD(Stop)() override
    {
        ++g_log->stops;
        return DS_OK;
    }
    STDMETHOD(SetCurrentPosition)(DWORD position) override
    {
        // Other positions are accepted but change nothing: the play cursor moves only when the
        // test sets `cursor`.
        if (position == 0)
            ++g_log->rewinds;
        return DS_OK;
    }
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD) override
    {
        *play = g_log->cursor;
        return DS_OK;
    }
    STDMETHOD(Restore)() override
    {
        ++g_log->restores;
        return DS_OK;
    }
    STDMETHOD(SetVolume)(LONG volume) override
    {
        g_log->volume = volume;
        return DS_OK;
    }
    STDMETHOD(SetPan)(LONG pan) override
    {
        g_log->pan = pan;
        return DS_OK;
    }
};

class FakeDirectSound final : public DirectSound8Stub
{
public:
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD) override
    {
        g_log->window = window;
        return DS_OK;
    }
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN) override
    {
        if (g_log->refuseBuffers)
            return DSERR_BADFORMAT;
        {
            // The scope releases the mutex as soon as the bytes are replaced.
            const std::lock_guard lock{g_log->mutex};
            g_log->bytes.assign(description->dwBufferBytes, 0xA5);
        }
        g_log->format = *description->lpwfxFormat;
        g_log->flags = description->dwFlags;
        g_log->bufferBytes = description->dwBufferBytes;
        // Counted last: `format` is not atomic, and a test that has seen this count rise can read
        // it without a race.
        ++g_log->buffers;
        *buffer = static_cast<IDirectSoundBuffer*>(new FakeBuffer);
        return DS_OK;
    }
};

} // namespace

void UseFakeDirectSound(SoundLog* log)
{
    g_log = log;
}

HRESULT WINAPI FakeDirectSoundCreate(LPCGUID, LPDIRECTSOUND8* object, LPUNKNOWN)
{
    *object = new FakeDirectSound;
    return DS_OK;
}

} // namespace test
