#pragma once

#include "player/nimbrel/DSoundRender.h"
#include "player/nimbrel/MessageThread.h"

#include <atomic>
#include <cstdint>

struct ShareBuf;

/// Called on the audio thread once the PCM FIFO has drained to 3/4 of its size or less after a refused write.
using AudioDequeCallback = void (*)(int fifo_bytes, void* user);

/// The player's audio thread: plays the PCM that the audio inputs leave in the FIFO through a DSoundRender, one half
/// of its 400 ms buffer at a time, paced by the play cursor. It is controlled only by posted messages; the one
/// synchronous call is SetAudioFormat, which waits up to 5 s for the thread.
/// The client's thread calls the methods below; the thread owns the render and all DirectSound calls.
class AudioPlayer
{
public:
    enum Message : UINT
    {
        kPlayMode = 1148,
        kFifoFull = 1157,
        kPlay = 1164,
        kPause = 1165,
        kStop = 1166,
        kSpeed = 1182,
        kWindow = 1184,
        kFormat = 1185,
        kMute = 1186,
        kVolume = 1187,
        kPan = 1188,
        kFifo = 1204,
        kDequeCallback = 1214,
    };

    /// `factory` makes the render's DirectSound object.
    explicit AudioPlayer(DSoundRender::Factory factory = DirectSoundCreate8) : m_factory{factory} {}
    ~AudioPlayer() { StopAudioPlayer(); }
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Starts the thread and waits until it takes messages; 0 at once when it runs, -1 when no thread could be made.
    int StartAudioPlayer();
    /// Ends the thread in any state (WM_QUIT) and joins it.
    int StopAudioPlayer();
    /// Sends the format and waits up to 5000 ms for the thread to make its buffer; nothing when the triple is the
    /// last one set. -1 when the thread does not run.
    int SetAudioFormat(int bits, int rate, int channels);
    /// The most PCM that the FIFO holds for a format: one sound buffer, 400 ms of it. A longer block never fits.
    static int FifoBytesFor(int bits, int rate, int channels);

    // Each answers -1 when the thread does not run, else 0.
    int PostPlayMode(int mode) { return Post(kPlayMode, static_cast<WPARAM>(mode)); }
    int PostFifoFull() { return Post(kFifoFull); }
    int PostPlay() { return Post(kPlay); }
    int PostPause() { return Post(kPause); }
    int PostStop() { return Post(kStop); }
    int PostSpeed(float speed);
    int PostWindow(HWND window) { return Post(kWindow, reinterpret_cast<WPARAM>(window)); }
    int PostMute(int on) { return Post(kMute, static_cast<WPARAM>(on)); }
    int PostVolume(int volume) { return Post(kVolume, static_cast<WPARAM>(volume)); }
    int PostPan(int pan) { return Post(kPan, static_cast<WPARAM>(pan)); }
    /// The FIFO that the thread plays from; it must outlive the thread.
    int PostFifo(ShareBuf* fifo) { return Post(kFifo, reinterpret_cast<WPARAM>(fifo)); }
    int PostDequeCallback(AudioDequeCallback callback, void* user)
    {
        return Post(kDequeCallback, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }

private:
    struct Format
    {
        int bits;
        int rate;
        int channels;
    };
    class Loop;

    int Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    DSoundRender::Factory m_factory;
    win::Event m_event{win::Event::ManualReset}; ///< the thread's acknowledgement of a format change
    Format m_format{};                           ///< the last one set; the client's thread's
    MessageThread m_thread;
};
