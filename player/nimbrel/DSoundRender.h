#pragma once

#include "win/ComPtr.h"

#include <mmsystem.h>

#include <dsound.h>

#include <cstdint>

/// Plays PCM through one looping DirectSound 8 secondary buffer. Every operation answers 0, or -1 when it failed or
/// the object or buffer it needs is missing, so a player without a sound device runs on in silence.
/// Owned and used by one thread (the audio thread); it has no lock.
class DSoundRender
{
public:
    static constexpr DWORD kBufferFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                          DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS |
                                          DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

    using Factory = HRESULT(WINAPI*)(LPCGUID device, LPDIRECTSOUND8* object, LPUNKNOWN outer);

    /// `factory` makes the DirectSound object; tests give one of their own.
    explicit DSoundRender(Factory factory = DirectSoundCreate8) : m_factory{factory} {}
    ~DSoundRender() { release(); }
    DSoundRender(const DSoundRender&) = delete;
    DSoundRender& operator=(const DSoundRender&) = delete;

    /// DirectSound on the default playback device; nothing when that is done already.
    int init();
    /// The buffer and DirectSound go; init may follow again.
    int release();
    /// Cooperative level DSSCL_PRIORITY for this window.
    int setWindow(HWND window);
    /// A new buffer of `milliseconds` of this format, unless the present one has it already. On failure there is no
    /// buffer, and the size of the last one stays.
    int setFormat(int bits, int rate, int channels, int milliseconds);
    int getBufferSize() const { return m_bufferBytes; }
    int bits() const { return m_bits; }

    /// The region [offset, offset + bytes) of the buffer for writing; only the first part is asked for.
    int lock(DWORD offset, DWORD bytes, void** part, DWORD* partBytes);
    int unlock(void* part, DWORD partBytes);
    int play();
    int stop();
    int stopAndRewind();
    int getPosition(DWORD* playCursor);
    int setVolume(int volume);
    int setPan(int pan);

private:
    void ReleaseBuffer();

    Factory m_factory;
    bool m_initialised = false;
    HWND m_window = nullptr;
    win::ComPtr<IDirectSound8> m_sound;
    win::ComPtr<IDirectSoundBuffer8> m_buffer;
    int m_bits = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_bufferBytes = 0;
};
