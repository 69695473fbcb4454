/*
 * Creates a DirectSound buffer for one PCM format, then fills, plays and polls it. init must
 * succeed before setWindow and setFormat, which need m_sound, and setFormat must succeed before
 * sound can be written or played, since those calls need m_buffer. write and fillSilence take the
 * same path: Fits, lock, touch the memory, unlock. The format fields change only once a new buffer
 * exists, while volume and pan outlive a buffer and are applied again to the next one.
 */
#include "player/nimbrel/DSoundRender.h"

#include "player/nimbrel/AudioRefill.h"
#include "player/nimbrel/DebugLog.h"

#include <algorithm>
#include <cstring>

int DSoundRender::init()
{
    if (m_initialised)
        return 0;
    // Both the result and the pointer are tested; on failure m_initialised stays false, so init
    // can be tried again.
    if (FAILED(m_factory(&DSDEVID_DefaultPlayback, m_sound.ReleaseAndGetAddressOf(), nullptr)) || !m_sound)
    {
        m_sound.Reset();
        return -1;
    }
    m_initialised = true;
    return 0;
}

void DSoundRender::ReleaseBuffer()
{
    if (!m_buffer)
        return;
    m_buffer->Stop();
    m_buffer.Reset();
}

int DSoundRender::release()
{
    // The buffer goes before the DirectSound object that made it.
    ReleaseBuffer();
    m_sound.Reset();
    m_initialised = false;
    return 0;
}

int DSoundRender::setWindow(HWND window)
{
    if (!m_sound || FAILED(m_sound->SetCooperativeLevel(window, DSSCL_PRIORITY)))
        return -1;
    m_window = window;
    return 0;
}

int DSoundRender::setFormat(int bits, int rate, int channels, int milliseconds)
{
    if (!m_sound)
        return -1;
    // The length is not compared: a call that changes only `milliseconds` keeps the present buffer
    // and its size.
    if (m_buffer && bits == m_bits && rate == m_rate && channels == m_channels)
        return 0;
    ReleaseBuffer();

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(BlockAlign(bits, channels));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    // BufferBytes divides before it multiplies: 16 bits, 44100 Hz, 2 channels and 500 ms give
    // 44100 * 4 / 1000 = 176 bytes per millisecond, so 88000 and not 88200.
    const DWORD bytes = BufferBytes(bits, rate, channels, milliseconds);

    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = kBufferFlags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    win::ComPtr<IDirectSoundBuffer> first;
    // The range checks stand first, so DirectSound is not asked for a buffer with a zero or
    // negative format. m_buffer holds the interface from QueryInterface; `first` is needed only
    // until then.
    if (bits <= 0 || rate <= 0 || channels <= 0 || bytes == 0 ||
        FAILED(m_sound->CreateSoundBuffer(&description, &first, nullptr)) ||
        FAILED(first->QueryInterface(IID_IDirectSoundBuffer8,
                                     reinterpret_cast<void**>(m_buffer.ReleaseAndGetAddressOf()))))
    {
        m_buffer.Reset();
        return -1;
    }
    // These are set before fillSilence, which takes the silence value from m_bits and, through
    // Fits, the permitted range from m_bufferBytes.
    m_bits = bits;
    m_rate = rate;
    m_channels = channels;
    m_bufferBytes = static_cast<int>(bytes);
    // A new buffer's content is undefined, and it may play before the first refill (a format change while playing,
    // play after a pause in wait play).
    fillSilence(0, bytes);
    // The results are ignored, because both calls answer -1 as long as no volume or pan has been
    // set.
    ApplyVolume();
    ApplyPan();
    return 0;
}

int DSoundRender::lock(DWORD offset, DWORD bytes, void** part, DWORD* partBytes)
{
    if (!m_buffer)
        return -1;
    const HRESULT result = m_buffer->Lock(offset, bytes, part, partBytes, nullptr, nullptr, 0);
    if (SUCCEEDED(result))
        return 0;
    // Restore asks for the lost memory back, but this call still fails: the caller has to lock
    // again and write the content anew.
    if (result == DSERR_BUFFERLOST)
        m_buffer->Restore();
    return -1;
}

int DSoundRender::unlock(void* part, DWORD partBytes)
{
    return m_buffer && SUCCEEDED(m_buffer->Unlock(part, partBytes, nullptr, 0)) ? 0 : -1;
}

int DSoundRender::play()
{
    if (!m_buffer)
        return -1;
    const HRESULT result = m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (SUCCEEDED(result))
        return 0;
    DebugLog("[dsound_render][play] dx audio error = 0x%08X\n", result);
    if (result == DSERR_BUFFERLOST)
        m_buffer->Restore();
    return -1;
}

int DSoundRender::stop()
{
    return m_buffer && SUCCEEDED(m_buffer->Stop()) ? 0 : -1;
}

int DSoundRender::stopAndRewind()
{
    if (!m_buffer)
        return -1;
    m_buffer->Stop();
    return SUCCEEDED(m_buffer->SetCurrentPosition(0)) ? 0 : -1;
}

int DSoundRender::getPosition(DWORD* playCursor)
{
    return m_buffer && playCursor && SUCCEEDED(m_buffer->GetCurrentPosition(playCursor, nullptr)) ? 0 : -1;
}

int DSoundRender::setPosition(DWORD offset)
{
    return m_buffer && SUCCEEDED(m_buffer->SetCurrentPosition(offset)) ? 0 : -1;
}

bool DSoundRender::Fits(DWORD offset, DWORD bytes) const
{
    const auto size = static_cast<DWORD>(m_bufferBytes);
    // Comparing with size - offset avoids an overflow of offset + bytes. In a buffer of 88000
    // bytes, offset 80000 takes at most 8000 bytes.
    return m_buffer && bytes > 0 && offset < size && bytes <= size - offset;
}

int DSoundRender::write(DWORD offset, const void* data, DWORD bytes)
{
    void* part = nullptr;
    DWORD partBytes = 0;
    if (!data || !Fits(offset, bytes) || lock(offset, bytes, &part, &partBytes) != 0)
        return -1;
    std::memcpy(part, data, std::min(bytes, partBytes));
    unlock(part, partBytes);
    // A part shorter than asked for is filled and unlocked all the same, but counts as a failure.
    return partBytes >= bytes ? 0 : -1;
}

int DSoundRender::fillSilence(DWORD offset, DWORD bytes)
{
    void* part = nullptr;
    DWORD partBytes = 0;
    if (!Fits(offset, bytes) || lock(offset, bytes, &part, &partBytes) != 0)
        return -1;
    std::memset(part, SilenceByte(m_bits), partBytes);
    unlock(part, partBytes);
    return 0;
}

int DSoundRender::playSeg()
{
    if (!m_buffer)
        return -1;
    m_buffer->SetCurrentPosition(0);
    if (const HRESULT result = m_buffer->Play(0, 0, 0); FAILED(result))
    {
        DebugLog("[dsound_render][playSeg] play error = 0x%08X\n", result);
        return -1;
    }
    DWORD status = 0;
    // Blocks the calling thread and looks again after each short sleep. A failing GetStatus ends
    // the wait too, and the answer is still 0.
    while (SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING))
        Sleep(1);
    return 0;
}

int DSoundRender::setVolume(int volume)
{
    // Kept before it is applied, so a call that answers -1 for want of a buffer still sets the
    // volume of the next one.
    m_volume = volume;
    return ApplyVolume();
}

int DSoundRender::setPan(int pan)
{
    m_pan = pan;
    return ApplyPan();
}

int DSoundRender::ApplyVolume()
{
    return m_buffer && m_volume && SUCCEEDED(m_buffer->SetVolume(*m_volume)) ? 0 : -1;
}

int DSoundRender::ApplyPan()
{
    return m_buffer && m_pan && SUCCEEDED(m_buffer->SetPan(*m_pan)) ? 0 : -1;
}
