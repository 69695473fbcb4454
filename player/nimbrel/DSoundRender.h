#pragma once

#include "win/ComPtr.h"

#include <mmsystem.h>

#include <dsound.h>

#include <cstdint>
#include <optional>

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
    /// A new buffer of `milliseconds` of this format, silent, unless the present one has it already. On failure there
    /// is no buffer, and the size of the last one stays.
    int setFormat(int bits, int rate, int channels, int milliseconds);
    int getBufferSize() const { return m_bufferBytes; }
    int bits() const { return m_bits; }
    /// Bytes of one sample frame (all channels) of the present format.
    int blockAlign() const { return BlockAlign(m_bits, m_channels); }

    static int BlockAlign(int bits, int channels) { return static_cast<WORD>(bits * channels / 8); }
    /// The bytes of a buffer that holds `milliseconds` of the format.
    static DWORD BufferBytes(int bits, int rate, int channels, int milliseconds)
    {
        return static_cast<DWORD>(rate) * static_cast<DWORD>(BlockAlign(bits, channels)) / 1000 *
               static_cast<DWORD>(milliseconds);
    }

    /// The region [offset, offset + bytes) of the buffer for writing; only the first part is asked for.
    int lock(DWORD offset, DWORD bytes, void** part, DWORD* partBytes);
    int unlock(void* part, DWORD partBytes);
    int play();
    int stop();
    int stopAndRewind();
    int getPosition(DWORD* playCursor);
    /// Moves the play cursor to `offset`.
    int setPosition(DWORD offset);
    /// Volume and pan are kept and given to every buffer made later as well; -1 while there is no buffer.
    int setVolume(int volume);
    int setPan(int pan);
    /// Copies `bytes` of `data` into the buffer at `offset`; -1 when they do not fit before its end.
    int write(DWORD offset, const void* data, DWORD bytes);
    /// Fills [offset, offset + bytes) with silence of the buffer's sample size; -1 when it does not fit.
    int fillSilence(DWORD offset, DWORD bytes);
    /// Plays the buffer once from its start, not looping, and returns when it has stopped playing.
    int playSeg();

private:
    void ReleaseBuffer();
    bool Fits(DWORD offset, DWORD bytes) const;
    /// Gives the kept volume and pan to the present buffer.
    int ApplyVolume();
    int ApplyPan();

    Factory m_factory;
    bool m_initialised = false;
    HWND m_window = nullptr;
    win::ComPtr<IDirectSound8> m_sound;
    win::ComPtr<IDirectSoundBuffer8> m_buffer;
    int m_bits = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_bufferBytes = 0;
    std::optional<LONG> m_volume; ///< as last set; the buffer's default until then
    std::optional<LONG> m_pan;
};
