#include "player/nimbrel/VideoFramePlayer.h"

#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/VideoStreamDecoder.h"
#include "win/TimerResolution.h"

#include <cstring>
#include <new>

namespace
{
constexpr int kDrainedRecords = 15;
} // namespace

/// The thread's own state; only its messages change it.
class VideoFramePlayer::Loop
{
public:
    explicit Loop(VideoFramePlayer& owner) : m_owner{owner} {}
    ~Loop() { ReleaseFilter(&m_filter); }

    void Run()
    {
        // The waits are Sleep (1) slices, which need the 1 ms system timer.
        const win::TimerResolution resolution;
        DebugLog("[video_frame_player][VideoFramePlayer] thread id = 0x%x!\n", GetCurrentThreadId());
        MessageThread::Loop([this](const MSG& message) { Handle(message); }, [this] { return Pass(); });
    }

private:
    enum State
    {
        kPlaying = 1,
        kPaused = 2,
        kStopped = 3,
    };

    /// One record at most; false when there was nothing to do.
    bool Pass()
    {
        if (!m_decoder || m_state == kStopped)
            return false;
        // The ring of whole-frame input has one slot: a picture waits here until the display has taken the last one.
        if (!m_slot && !(m_slot = GetWriteSlot(m_owner.m_ring)))
            return false;
        int queued = 0;
        m_owner.m_deque->Count(&queued);
        if (m_dequeFull && queued <= kDrainedRecords)
        {
            m_dequeFull = false;
            if (m_dequeCallback)
                m_dequeCallback(queued, m_dequeUser);
        }
        tarn::shared_ptr<FrameRecord> record;
        if (m_owner.m_deque->Front(&record) != 0 || !record.valid())
            return false;
        if (record->IsFlag())
            HandFlag(*record);
        else if (record->buffer.valid())
            Decode(*record);
        m_owner.m_deque->PopFront();
        return true;
    }

    void HandFlag(const FrameRecord& record)
    {
        if (!m_flagCallback)
            return;
        const void* data = nullptr;
        int length = 0;
        if (record.buffer.valid())
        {
            data = record.buffer->block().data();
            length = static_cast<int>(record.buffer->block().size());
        }
        m_flagCallback(data, length, &record.info, m_flagUser);
    }

    void Decode(const FrameRecord& record)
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
        // A picture that does not fit a slot is dropped, and the slot serves the next one.
        if (StoreFrame(m_slot, &m_picture, &m_filter))
        {
            CommitSlot(m_owner.m_ring, kFrameSlotLength);
            m_slot = nullptr;
        }
    }

    void Handle(const MSG& message)
    {
        switch (message.message)
        {
        case kPlayMode:
            m_playMode = static_cast<int>(message.wParam);
            break;
        case kStreamType:
            // The old decoder goes first, so that two never hold a codec library's resources at once.
            m_decoder.reset();
            m_decoder.reset(m_owner.m_factory(static_cast<int>(message.wParam)));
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
            m_state = kPlaying;
            break;
        case kPause:
            m_state = kPaused;
            break;
        case kStop:
            if (m_state != kStopped && m_decoder)
                m_decoder->reset();
            m_dequeFull = false;
            // The display, which stops after this thread, resets the ring; that moves the write position, so a slot
            // reserved before the stop is not kept.
            m_slot = nullptr;
            m_state = kStopped;
            m_owner.m_stopped.Set();
            break;
        default:
            break;
        }
    }

    VideoFramePlayer& m_owner;
    VideoDecoderPtr m_decoder;
    DeintFilter* m_filter = nullptr;
    int m_playMode = 1; ///< kept; the thread works alike in both modes
    int m_state = kStopped;
    bool m_dequeFull = false;
    uint8_t* m_slot = nullptr; ///< reserved in the ring, not yet filled
    DecodedFrame m_picture{};
    VideoDequeCallback m_dequeCallback = nullptr;
    void* m_dequeUser = nullptr;
    FrameFlagCallback m_flagCallback = nullptr;
    void* m_flagUser = nullptr;
    VideoDecodeCallback m_decodeCallback = nullptr;
    void* m_decodeUser = nullptr;
};

std::unique_ptr<VideoFramePlayer> VideoFramePlayer::Create(tarn::block_pool* pool, FrameDeque* deque, SlotRing* ring,
                                                           DecoderFactory factory)
{
    if (!pool || !deque || !ring)
        return nullptr;
    std::unique_ptr<VideoFramePlayer> player{new (std::nothrow) VideoFramePlayer};
    if (!player)
        return nullptr;
    player->m_pool = pool;
    player->m_deque = deque;
    player->m_ring = ring;
    player->m_factory = factory ? factory : CreateVideoStreamDecoder;
    VideoFramePlayer* self = player.get();
    if (!player->m_thread.Start([self] { Loop{*self}.Run(); }, THREAD_PRIORITY_TIME_CRITICAL))
        return nullptr;
    return player;
}

VideoFramePlayer::~VideoFramePlayer()
{
    m_thread.Quit();
}

int VideoFramePlayer::Stop()
{
    m_stopped.Reset();
    if (Post(kStop) != 0)
        return -1;
    m_stopped.Wait();
    return 0;
}
