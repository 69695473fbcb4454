#include "player/nimbrel/VideoDecoder.h"

#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/ShareBuf.h"

#include <cstring>

/// The thread's own state: nothing here is touched by another thread.
class VideoDecoder::Loop
{
public:
    Loop(VideoDecoder& owner) : m_owner{owner} {}
    ~Loop() { ReleaseFilter(&m_filter); }

    void Run();

private:
    void Handle(const MSG& message);
    /// One pass of the loop without its message; false when there was nothing to do.
    bool Work();
    void HandlePicture(const char* dropLine);
    bool Store(uint8_t* slot);

    VideoDecoder& m_owner;
    int m_playMode = NB_PLAY_REAL_TIME;
    int m_state = 3;
    VideoDecoderPtr m_decoder;
    DeintFilter* m_filter = nullptr;
    VideoDecodeCallback m_callback = nullptr;
    void* m_user = nullptr;
    DecodedFrame m_picture{};
    bool m_storePending = false; ///< m_picture waits for a free frame slot
    bool m_drain = false;        ///< the decoder may hold further pictures
};

std::unique_ptr<VideoDecoder> VideoDecoder::Create(SlotRing* input, SlotRing* frames)
{
    if (!input || !frames)
        return nullptr;
    std::unique_ptr<VideoDecoder> decoder{new VideoDecoder};
    decoder->m_input = input;
    decoder->m_frames = frames;
    VideoDecoder& owner = *decoder;
    if (!decoder->m_thread.Start([&owner] { Loop{owner}.Run(); }))
        return nullptr;
    return decoder;
}

VideoDecoder::~VideoDecoder()
{
    m_thread.Quit();
}

int VideoDecoder::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_thread.Post(message, wParam, lParam) ? 0 : -1;
}

int VideoDecoder::Stop()
{
    m_stopped.Reset();
    if (!m_thread.Post(kStop))
        return -1;
    m_stopped.Wait(kStopTimeout);
    return 0;
}

void VideoDecoder::Loop::Run()
{
    DebugLog("[video_decoder][VideoDecoder] thread id = 0x%x\n", GetCurrentThreadId());
    MessageThread::Loop([this](const MSG& message) { Handle(message); }, [this] { return Work(); });
}

void VideoDecoder::Loop::Handle(const MSG& message)
{
    switch (message.message)
    {
    case kStart:
        m_state = 1;
        break;
    case kPause:
        m_state = 2;
        break;
    case kStop:
        if (m_state != 3)
        {
            m_state = 3;
            if (m_decoder)
                m_decoder->reset();
            ResetSlotRing(m_owner.m_input);
        }
        m_storePending = false;
        m_drain = false;
        m_owner.m_stopped.Set();
        break;
    case kStreamType:
        // A picture that waits for a slot points into the decoder that goes now.
        m_storePending = false;
        m_drain = false;
        // The old decoder goes first, so that two never hold a codec library's resources at once.
        m_decoder.reset();
        m_decoder.reset(CreateVideoStreamDecoder(static_cast<int>(message.wParam)));
        break;
    case kPlayMode:
        m_playMode = static_cast<int>(message.wParam);
        break;
    case kDecodeCallback:
        m_callback = reinterpret_cast<VideoDecodeCallback>(message.wParam);
        m_user = reinterpret_cast<void*>(message.lParam);
        break;
    default:
        break;
    }
}

bool VideoDecoder::Loop::Work()
{
    // Paused, the thread goes on decoding: only a stop holds it.
    if (m_state == 3 || !m_decoder)
        return false;
    if (m_storePending)
    {
        uint8_t* const slot = GetWriteSlot(m_owner.m_frames);
        if (!slot)
            return false;
        Store(slot);
        m_storePending = false;
    }
    if (m_drain)
    {
        if (m_decoder->next(&m_picture) == kVideoPicture)
        {
            HandlePicture("[video_decoder][VideoDecoder] discard frame!\n");
            return true;
        }
        m_drain = false;
    }
    int length = 0;
    const uint8_t* const chunk = PeekSlot(m_owner.m_input, &length);
    if (!chunk)
        return false;
    const int result = m_decoder->decode(chunk, length, &m_picture);
    AdvanceSlot(m_owner.m_input);
    if (result == kVideoPicture)
    {
        m_drain = true;
        HandlePicture("[video_decoder][VideoDecoder] display too slow!\n");
    }
    return true;
}

void VideoDecoder::Loop::HandlePicture(const char* dropLine)
{
    if (m_callback)
        m_callback(&m_picture, m_user);
    if (uint8_t* const slot = GetWriteSlot(m_owner.m_frames))
        Store(slot);
    else if (m_playMode == NB_PLAY_WAIT)
        m_storePending = true;
    else
        DebugLog(dropLine);
}

bool VideoDecoder::Loop::Store(uint8_t* slot)
{
    std::memcpy(slot, &m_picture, sizeof m_picture);
    // A picture that does not fit a slot is dropped; the slot stays free.
    if (!StoreFrame(slot, &m_picture, &m_filter))
        return false;
    CommitSlot(m_owner.m_frames, kFrameSlotLength);
    return true;
}
