#pragma once

#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/MessageThread.h"
#include "player/nimbrel/Nimbrel.h"

#include <memory>

class VideoStreamDecoder;
struct SlotRing;

/// The decoding thread of whole-frame input: takes the records from the front of the frame queue in arrival order,
/// decodes each picture with the stream's decoder, stamps it with the caller's time stamp and stores it into the
/// frame ring (one slot) for the display; hands each flag record to FrameFlagCallback when it reaches the front, in
/// order with the pictures around it; and, after a refused push, calls VideoDequeCallback once the queue has drained
/// to 15 records or fewer. Both callbacks run on this thread, outside any lock of the player.
/// Controlled only through the posting methods below, from the client's threads.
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
    using DecoderFactory = VideoStreamDecoder* (*)(int type);

    /// Starts the thread over the pool, queue and ring (none owned; they must outlive the player), and waits until it
    /// runs. NULL for a NULL argument or when no thread could be had. `factory` makes the decoder of a stream type.
    static std::unique_ptr<VideoFramePlayer> Create(tarn::block_pool* pool, FrameDeque* deque, SlotRing* ring,
                                                    DecoderFactory factory = nullptr);
    /// Ends the thread in any state and joins it; the decoder and the deinterlace filter go with it.
    ~VideoFramePlayer();
    VideoFramePlayer(const VideoFramePlayer&) = delete;
    VideoFramePlayer& operator=(const VideoFramePlayer&) = delete;

    // Each answers 0, or -1 when there is no thread or the post failed.
    int PostPlay() { return Post(kPlay); }
    int PostPause() { return Post(kPause); }
    /// Resets the decoder, lets go of a reserved ring slot and waits, without limit, until the thread has done so.
    /// The ring itself is reset by the display's stop, which comes after this one.
    int Stop();
    int PostPlayMode(int mode) { return Post(kPlayMode, static_cast<WPARAM>(mode)); }
    /// The caller was refused for a full queue: it hears from VideoDequeCallback once there is room.
    int PostQueueFull() { return Post(kQueueFull); }
    /// The decoder for this type replaces the present one (none for an unknown type).
    int PostStreamType(int type) { return Post(kStreamType, static_cast<WPARAM>(type)); }
    /// Kept, but pictures of whole-frame input are not handed to it.
    int PostDecodeCallback(VideoDecodeCallback callback, void* user)
    {
        return Post(kDecodeCallback, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }
    int PostDequeCallback(VideoDequeCallback callback, void* user)
    {
        return Post(kDequeCallback, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }
    int PostFlagCallback(FrameFlagCallback callback, void* user)
    {
        return Post(kFlagCallback, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }

private:
    class Loop;

    VideoFramePlayer() = default;
    int Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return m_thread.Post(message, wParam, lParam) ? 0 : -1;
    }

    tarn::block_pool* m_pool = nullptr;
    FrameDeque* m_deque = nullptr;
    SlotRing* m_ring = nullptr;
    DecoderFactory m_factory = nullptr;
    win::Event m_stopped{win::Event::ManualReset};
    MessageThread m_thread; ///< last, so that it ends before what it uses
};
