#include "player/nimbrel/VideoFramePlayer.h"

#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/VideoStreamDecoder.h"

#include <cstring>

/// The thread's own state: nothing here is touched by another thread.
class VideoFramePlayer::Loop
{
public:
    explicit Loop(VideoFramePlayer& owner) : m_owner{owner} {}
    ~Loop() { ReleaseFilter(&m_filter); }

    void Run();

private:
    /// False on WM_QUIT.
    bool Handle(const MSG& message);
    /// One pass without its message; false when there was nothing to do.
    bool Work();
    void Decode(const FrameRecord& record);

    VideoFramePlayer& m_owner;
    int m_playMode = NB_PLAY_REAL_TIME;
    int m_state = 3;
    VideoDecoderPtr m_decoder;
    DeintFilter* m_filter = nullptr;
    bool m_dequeFull = false;
    VideoDequeCallback m_dequeCallback = nullptr;
    void* m_dequeUser = nullptr;
    FrameFlagCallback m_flagCallback = nullptr;
    void* m_flagUser = nullptr;
    VideoDecodeCallback m_decodeCallback = nullptr; ///< kept, not called
    void* m_decodeUser = nullptr;
    uint8_t* m_slot = nullptr; ///< a free frame slot taken from the ring and not yet filled
    DecodedFrame m_picture{};
};

std::unique_ptr<VideoFramePlayer> VideoFramePlayer::Create(tarn::block_pool* pool, FrameDeque* deque, SlotRing* ring)
{
    if (!pool || !deque || !ring)
        return nullptr;
    std::unique_ptr<VideoFramePlayer> player{new VideoFramePlayer};
    player->m_pool = pool;
    player->m_deque = deque;
    player->m_ring = ring;
    VideoFramePlayer& owner = *player;
    if (!player->m_thread.Start([&owner] { Loop{owner}.Run(); }, THREAD_PRIORITY_TIME_CRITICAL))
        return nullptr;
    return player;
}

VideoFramePlayer::~VideoFramePlayer()
{
    m_thread.Quit();
}

int VideoFramePlayer::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_thread.Post(message, wParam, lParam) ? 0 : -1;
}

int VideoFramePlayer::Stop()
{
    m_stopped.Reset();
    if (!m_thread.Post(kStop))
        return -1;
    m_stopped.Wait();
    return 0;
}

void VideoFramePlayer::Loop::Run()
{
    DebugLog("[video_frame_player][VideoFramePlayer] thread id = 0x%x!\n", GetCurrentThreadId());
    for (;;)
    {
        MSG message;
        if (MessageThread::Take(message) && !Handle(message))
            return;
        if (!Work())
            Sleep(1);
    }
}

bool VideoFramePlayer::Loop::Handle(const MSG& message)
{
    switch (message.message)
    {
    case WM_QUIT:
        return false;
    case kPlayMode:
        m_playMode = static_cast<int>(message.wParam);
        break;
    case kStreamType:
        m_decoder.reset(CreateVideoStreamDecoder(static_cast<int>(message.wParam)));
        break;
    case kDecodeCallback:
        m_decodeCallback = reinterpret_cast<VideoDecodeCallback>(message.wParam);
        m_decodeUser = reinterpret_cast<void*>(message.lParam);
        break;
    case kDequeCallback:
        m_dequeCallback = reinterpret_cast<VideoDequeCallback>(message.wParam);
        m_dequeUser = reinterpret_cast<void*>(message.lParam);
        break;
    case kFlagCallback:
        m_flagCallback = reinterpret_cast<FrameFlagCallback>(message.wParam);
        m_flagUser = reinterpret_cast<void*>(message.lParam);
        break;
    case kQueueFull:
        m_dequeFull = true;
        break;
    case kPlay:
        m_state = 1;
        break;
    case kPause:
        m_state = 2;
        break;
    case kStop:
        if (m_state != 3 && m_decoder)
            m_decoder->reset();
        m_dequeFull = false;
        ResetSlotRing(m_owner.m_ring);
        // The slot taken before the reset may be the one that now holds the shown picture: take a fresh one.
        m_slot = nullptr;
        m_state = 3;
        m_owner.m_stopped.Set();
        break;
    default:
        break;
    }
    return true;
}

bool VideoFramePlayer::Loop::Work()
{
    // Paused, the thread goes on decoding until the ring is full.
    if (!m_decoder || m_state == 3)
        return false;
    if (!m_slot)
        m_slot = GetWriteSlot(m_owner.m_ring);
    if (!m_slot)
        return false;
    int queued = 0;
    m_owner.m_deque->Count(&queued);
    if (queued <= kDrainedCount && m_dequeFull)
    {
        m_dequeFull = false;
        if (m_dequeCallback)
            m_dequeCallback(queued, m_dequeUser);
    }
    tarn::shared_ptr<FrameRecord> record;
    if (m_owner.m_deque->Front(&record) != 0)
        return false;
    if (record->IsFlag())
    {
        if (m_flagCallback)
        {
            const bool hasData = record->buffer.valid();
            tarn::mem_block* const block = hasData ? &record->buffer->block() : nullptr;
            m_flagCallback(block ? block->data() : nullptr, block ? static_cast<int>(block->size()) : 0, &record->info,
                           m_flagUser);
        }
    }
    else
        Decode(*record);
    m_owner.m_deque->PopFront();
    return true;
}

void VideoFramePlayer::Loop::Decode(const FrameRecord& record)
{
    const int result = m_decoder->decode_record(record.buffer, &m_picture);
    if (result != kVideoPicture)
    {
        DebugLog("[video_frame_player][VideoFramePlayer] decode error = %d!\n", result);
        return;
    }
    m_picture.stamped = 1;
    m_picture.stamp[0] = record.info.words[6];
    m_picture.stamp[1] = record.info.words[7];
    std::memcpy(m_slot, &m_picture, sizeof m_picture);
    // A picture that does not fit a slot is dropped; the slot stays reserved for the next one.
    if (!StoreFrame(m_slot, &m_picture, &m_filter))
        return;
    CommitSlot(m_owner.m_ring, kFrameSlotLength);
    m_slot = nullptr;
}
