#pragma once

#include "player/nimbrel/MessageThread.h"
#include "player/nimbrel/Nimbrel.h"
#include "player/nimbrel/VideoStreamDecoder.h"

#include <memory>

struct SlotRing;

/// The stream decode thread of byte-stream input: feeds the chunks of the input ring to the stream's decoder, hands
/// every picture to the decode callback and stores it into the frame ring. A full frame ring drops the picture in
/// real-time play and holds decoding in wait play. Controlled only by the posting methods, from the client's threads;
/// the decoder, the filter and the callback belong to the thread.
class VideoDecoder
{
public:
    enum Message : UINT
    {
        kStart = 1144,
        kPause = 1145,
        kStop = 1146,
        kStreamType = 1147,
        kPlayMode = 1148,
        kDecodeCallback = 1181,
    };
    static constexpr DWORD kStopTimeout = 5000;

    /// Starts the thread over the rings (not owned; they must outlive it) and waits until it runs; NULL when no thread
    /// could be had.
    static std::unique_ptr<VideoDecoder> Create(SlotRing* input, SlotRing* frames);
    /// Ends the thread in any state and joins it; then its decoder and filter go.
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Each answers 0, or -1 when the message could not be posted.
    int PostStart() { return Post(kStart); }
    int PostPause() { return Post(kPause); }
    /// The decoder restarts and the input ring empties; waits up to 5000 ms for the thread.
    int Stop();
    /// Replaces the decoder with one for the type (none for an unknown type or a missing codec library).
    int PostStreamType(int type) { return Post(kStreamType, static_cast<WPARAM>(type)); }
    int PostPlayMode(int mode) { return Post(kPlayMode, static_cast<WPARAM>(mode)); }
    int PostDecodeCallback(VideoDecodeCallback callback, void* user)
    {
        return Post(kDecodeCallback, reinterpret_cast<WPARAM>(callback), reinterpret_cast<LPARAM>(user));
    }

private:
    class Loop;

    VideoDecoder() = default;
    int Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    SlotRing* m_input = nullptr;
    SlotRing* m_frames = nullptr;
    win::Event m_stopped{win::Event::ManualReset};
    MessageThread m_thread; ///< last, so that it ends before what it uses
};
