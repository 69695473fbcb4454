#include "player/nimbrel/AudioPlayer.h"

#include "player/nimbrel/AudioRefill.h"
#include "player/nimbrel/DSoundRender.h"
#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/ShareBuf.h"
#include "win/TimerResolution.h"

#include <bit>
#include <cstring>

namespace
{
constexpr int kBufferMilliseconds = 400;
constexpr DWORD kFormatTimeout = 5000;
constexpr DWORD kIdleSleep = 10;
} // namespace

/// The thread's own state; only its messages change it.
class AudioPlayer::Loop
{
public:
    Loop(win::Event& acknowledge, DSoundRender::Factory factory) : m_acknowledge{acknowledge}, m_render{factory} {}

    void Run()
    {
        // The waits are Sleep (1) slices, which need the 1 ms system timer.
        const win::TimerResolution resolution;
        m_render.init();
        QueryPerformanceFrequency(&m_frequency);
        DebugLog("[audio_player][AudioPlayer] init: 0x%x\n", GetCurrentThreadId());
        for (;;)
        {
            MSG message;
            if (MessageThread::Take(message))
            {
                if (message.message == WM_QUIT)
                    break;
                Handle(message);
            }
            if (m_state == kPlaying)
                Refill();
            else
                Sleep(kIdleSleep);
        }
        m_render.release();
    }

private:
    enum State
    {
        kPlaying = 1,
        kPaused = 2,
        kStopped = 3,
    };

    void Handle(const MSG& message)
    {
        switch (message.message)
        {
        case kPlayMode:
            m_playMode = static_cast<int>(message.wParam);
            break;
        case kFifoFull:
            m_full = true;
            break;
        case kPlay:
            Play();
            break;
        case kPause:
            if (m_state != kPlaying)
                break;
            m_state = kPaused;
            m_render.stop();
            if (m_playMode == 1 && m_fifo)
                ClearShareBuf(m_fifo);
            break;
        case kStop:
            if (m_state != kStopped)
            {
                m_state = kStopped;
                m_render.stopAndRewind();
                if (m_fifo)
                    ClearShareBuf(m_fifo);
            }
            m_full = false;
            break;
        case kSpeed:
            if (const float speed = std::bit_cast<float>(static_cast<uint32_t>(message.wParam)); UsableSpeed(speed))
                m_speed = speed;
            break;
        case kWindow:
            m_render.setWindow(reinterpret_cast<HWND>(message.wParam));
            break;
        case kFormat:
            ChangeFormat(reinterpret_cast<Format*>(message.wParam));
            break;
        case kMute:
            m_mute = message.wParam != 0;
            break;
        case kVolume:
            m_render.setVolume(static_cast<int>(message.wParam));
            break;
        case kPan:
            m_render.setPan(static_cast<int>(message.wParam));
            break;
        case kFifo:
            m_fifo = reinterpret_cast<ShareBuf*>(message.wParam);
            break;
        case kDequeCallback:
            m_dequeCallback = reinterpret_cast<AudioDequeCallback>(message.wParam);
            m_dequeUser = reinterpret_cast<void*>(message.lParam);
            break;
        default:
            break;
        }
    }

    void ChangeFormat(Format* format)
    {
        int result = m_render.setFormat(format->bits, format->rate, format->channels, kBufferMilliseconds);
        delete format;
        m_bufferBytes = m_render.getBufferSize();
        m_half = m_bufferBytes / 2;
        if (m_fifo)
            ResetShareBuf(m_fifo, m_bufferBytes);
        m_full = false;
        if (m_state == kPlaying)
        {
            m_render.play();
            DWORD cursor = 0;
            result = m_render.getPosition(&cursor);
            m_firstHalfNext = cursor < static_cast<DWORD>(m_half);
        }
        m_acknowledge.Set();
        DebugLog("[audio_player][AudioPlayer] set format ret = %d, ds_half_size = %d\n", result, m_half);
    }

    void Play()
    {
        if (m_state == kPlaying)
            return;
        // Real-time play, and play after a stop, start from silence; waiting play resumes what was kept.
        if (m_playMode == 1 || m_state == kStopped)
            m_render.fillSilence(0, m_bufferBytes);
        m_render.play();
        DWORD cursor = 0;
        m_render.getPosition(&cursor);
        m_state = kPlaying;
        m_firstHalfNext = cursor < static_cast<DWORD>(m_half);
    }

    void Refill()
    {
        DWORD cursor = 0;
        if (m_half <= 0 || m_render.getPosition(&cursor) != 0)
        {
            // No device or no buffer: nothing plays, and the thread must not spin.
            Sleep(kIdleSleep);
            return;
        }
        if (m_firstHalfNext == (cursor < static_cast<DWORD>(m_half)))
        {
            Sleep(1);
            return;
        }
        const DWORD offset = m_firstHalfNext ? 0 : m_half;

        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const int64_t elapsed = (now.QuadPart - m_lastRefill) * 1000 / m_frequency.QuadPart;
        m_lastRefill = now.QuadPart;
        const RefillAmount amount = RefillAmountFor(m_half, m_speed, elapsed, m_render.blockAlign());

        void* part = nullptr;
        DWORD size = 0;
        if (m_render.lock(offset, m_half, &part, &size) == 0)
        {
            auto* bytes = static_cast<uint8_t*>(part);
            int read = std::min<int>(amount.read, static_cast<int>(size));
            const bool readWorked = m_fifo && read >= 0 && ReadShareBuf(m_fifo, &read, bytes) == 0;
            const uint8_t silence = SilenceByte(m_render.bits());
            if (m_mute || !readWorked)
                std::memset(bytes, silence, size);
            else
                std::memset(bytes + read, silence, size - read);
            m_render.unlock(part, size);
        }
        if (amount.skip > 0 && m_fifo)
        {
            int skip = amount.skip;
            SkipShareBuf(m_fifo, &skip, nullptr, 0);
        }
        int held = 0;
        if (m_fifo)
            GetShareBufCount(m_fifo, &held);
        if (m_full && held <= m_bufferBytes * 3 / 4)
        {
            m_full = false;
            if (m_dequeCallback)
                m_dequeCallback(held, m_dequeUser);
        }
        m_firstHalfNext = !m_firstHalfNext;
    }

    win::Event& m_acknowledge;
    DSoundRender m_render;
    LARGE_INTEGER m_frequency{};
    int m_playMode = 1;
    int m_state = kStopped;
    bool m_mute = false;
    float m_speed = 1.0f;
    ShareBuf* m_fifo = nullptr;
    AudioDequeCallback m_dequeCallback = nullptr;
    void* m_dequeUser = nullptr;
    bool m_full = false;
    int m_bufferBytes = 0;
    int m_half = 0;
    bool m_firstHalfNext = true;
    int64_t m_lastRefill = 0;
};

int AudioPlayer::StartAudioPlayer()
{
    if (m_thread.Running())
        return 0;
    m_event.Reset();
    return m_thread.Start([this] { Loop{m_event, m_factory}.Run(); }) ? 0 : -1;
}

int AudioPlayer::StopAudioPlayer()
{
    m_thread.Quit();
    return 0;
}

int AudioPlayer::SetAudioFormat(int bits, int rate, int channels)
{
    if (!m_thread.Running())
        return -1;
    if (bits == m_format.bits && rate == m_format.rate && channels == m_format.channels)
        return 0;
    m_event.Reset();
    if (!PostRecord(m_thread, kFormat, new (std::nothrow) Format{bits, rate, channels}))
        return -1;
    m_event.Wait(kFormatTimeout);
    m_format = {bits, rate, channels};
    return 0;
}

int AudioPlayer::FifoBytesFor(int bits, int rate, int channels)
{
    return static_cast<int>(DSoundRender::BufferBytes(bits, rate, channels, kBufferMilliseconds));
}

int AudioPlayer::PostSpeed(float speed)
{
    return Post(kSpeed, std::bit_cast<uint32_t>(speed));
}

int AudioPlayer::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_thread.Running() && m_thread.Post(message, wParam, lParam) ? 0 : -1;
}
