#pragma once

#include "player/nimbrel/DDrawRender.h"
#include "player/nimbrel/DisplayPacing.h"
#include "player/nimbrel/MessageThread.h"
#include "player/nimbrel/Osd.h"
#include "win/CriticalSection.h"

#include <cstdint>
#include <memory>

struct SlotRing;

/// The player's display thread: shows the frames stored in the frame ring at a steady rate kept with the performance
/// counter (adapted to the ring's fill level in real-time play), draws each through its DDrawRender, paints the OSD
/// and calls the draw callback, and records the play time of the shown frame. It also steps frames, repaints the
/// last one and writes snapshots of it. Controlled only through the posting methods below, from the client's threads.
class VideoPlayer
{
public:
    enum Message : UINT
    {
        kPlay = 1164,
        kPause = 1165,
        kStop = 1166,
        kClipArea = 1167,
        kWatermarks = 1168,
        kPlayMode = 1169,
        kWindow = 1174,
        kFrameRate = 1175,
        kShowCurrent = 1176,
        kShowNext = 1177,
        kSnapshot = 1178,
        kOsdPosition = 1179,
        kOsdText = 1180,
        kDrawCallback = 1181,
        kSpeed = 1182,
    };
    static constexpr DWORD kStopTimeout = 5000;

    /// Starts the thread over `ring` (not owned; it must outlive the player) and waits until it runs; NULL for a NULL
    /// ring or when no thread could be had. `factory` makes the render's DirectDraw object.
    static std::unique_ptr<VideoPlayer> Create(SlotRing* ring, DDrawRender::Factory factory = DirectDrawCreateEx);
    /// Ends the thread in any state and joins it.
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Each answers 0, or -1 when the message was refused (no thread, a bad index, no memory).
    int PostPlay() { return Post(kPlay); }
    int PostPause() { return Post(kPause); }
    /// Waits up to 5000 ms for the thread to have stopped.
    int Stop();
    int PostClipArea(int left, int top, int right, int bottom);
    int PostWatermarks(int low, int high) { return Post(kWatermarks, static_cast<WPARAM>(low), high); }
    int PostPlayMode(int mode) { return Post(kPlayMode, static_cast<WPARAM>(mode)); }
    int PostWindow(HWND window) { return Post(kWindow, reinterpret_cast<WPARAM>(window)); }
    int PostFrameRate(int framesPerSecond) { return Post(kFrameRate, static_cast<WPARAM>(framesPerSecond)); }
    int PostShowCurrent() { return Post(kShowCurrent); }
    int PostShowNext() { return Post(kShowNext); }
    /// The path is copied (at most 1024 characters); type 1 BMP, 2 JPEG.
    int PostSnapshot(const char* path, int type);
    /// Index 1 to 6 a text slot, -1 the date line, -2 the time line.
    int PostOsdPosition(int index, int show, COLORREF color, int x, int y);
    /// Index 1 to 6; `length` 0 to 256 bytes of `text`.
    int PostOsdText(int index, const char* text, int length);
    int PostDrawCallback(void* user, VideoDrawCallback callback)
    {
        return Post(kDrawCallback, reinterpret_cast<WPARAM>(user), reinterpret_cast<LPARAM>(callback));
    }
    int PostSpeed(float speed);

    /// First word of the play time, read without the lock; -1 without a thread.
    int GetPlayTime() const { return m_thread.Running() ? m_playTime[0] : -1; }
    /// Both words, under the lock.
    int GetPlayTimeEx(int out[2]) const;

private:
    class Loop;

    VideoPlayer() = default;
    int Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    SlotRing* m_ring = nullptr;
    DDrawRender::Factory m_factory = nullptr;
    win::Event m_stopped{win::Event::ManualReset};
    mutable win::CriticalSection m_lock;
    volatile int32_t m_playTime[2] = {}; ///< under m_lock; word 0 also read without it
    MessageThread m_thread;              ///< last, so that it ends before what it uses
};

/// The names by which the player's exports reach it.
inline VideoPlayer* CreateVideoPlayer(SlotRing* ring)
{
    return VideoPlayer::Create(ring).release();
}
inline int DestroyVideoPlayer(VideoPlayer* player)
{
    if (!player)
        return -1;
    delete player;
    return 0;
}
