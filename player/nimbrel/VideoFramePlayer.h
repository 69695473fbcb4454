#pragma once

#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/MessageThread.h"
#include "player/nimbrel/Nimbrel.h"

#include <memory>

struct SlotRing;

/// The decoding thread of whole-frame input: takes the records from the front of the frame queue in arrival order,
/// decodes each picture record, stamps the picture with the record's time stamp and stores it into the frame ring
/// (one slot), and hands each flag record to the flag callback as it reaches the front. When a push was refused, it
/// tells the client through the deque callback once the queue has drained to 15 records or fewer. Controlled only by
/// the posting methods, from the client's threads; the decoder, the filter and the callbacks belong to the thread.
class VideoFramePlayer
{
public:
    enum Message : UINT
    {
        kPlayMode = 1148,
        kStreamType = 1149,
        kDecodeCallback = 1150,
        kDequeCallback = 1152,
        kFlagCallback = 1153,
        kQueueFull = 1156,
        kPlay = 1164,
        kPause = 1165,
        kStop = 1166,
    };
    /// The queue's count at which a refused client is told to offer again.
    static constexpr int kDrainedCount = 15;

    /// Starts the thread at time-critical priority over the pool, the queue and the ring (not owned; they must
    /// outlive it) and waits until it runs; NULL for a NULL argument or when no thread could be had.
    static std::unique_ptr<VideoFramePlayer> Create(tarn::block_pool* pool, FrameDeque* deque, SlotRing* ring);
    /// Ends the thread in any state and joins it; then its decoder and filter go.
    ~VideoFramePlayer();
    VideoFramePlayer(const VideoFramePlayer&) = delete;
    VideoFramePlayer& operator=(const VideoFramePlayer&) = delete;

    // Each answers 0, or -1 when the message could not be posted.
    int PostPlay() { return Post(kPlay); }
    int PostPause() { return Post(kPause); }
    /// The decoder restarts and the ring empties; waits without limit for the thread, so no callback of this thread
    /// may wait for the caller.
    int Stop();
    /// Stored; the thread behaves the same in both play modes.
    int PostPlayMode(int mode) { return Post(kPlayMode, static_cast<WPARAM>(mode)); }
    int PostQueueFull() { return Post(kQueueFull); }
    int PostStreamType(int type) { return Post(kStreamType, static_cast<WPARAM>(type)); }
    /// Stored and never called in this input mode.
    int PostDecodeCallback(VideoDecodeCallback callback, void* user)
    {
        return PostPair(kDecodeCallback, callback, user);
    }
    int PostDequeCallback(VideoDequeCallback callback, void* user) { return PostPair(kDequeCallback, callback, user); }
    int PostFlagCallback(FrameFlagCallback callback, void* user) { return PostPair(kFlagCallback, callback, user); }

private:
    class Loop;

    VideoFramePlayer() = default;
    int Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    template <class Callback>
    int PostPair(UINT message, Callback callback, void* user) const
    {
        return Post(message, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }

    tarn::block_pool* m_pool = nullptr;
    FrameDeque* m_deque = nullptr;
    SlotRing* m_ring = nullptr;
    win::Event m_stopped{win::Event::ManualReset};
    MessageThread m_thread; ///< last, so that it ends before what it uses
};
