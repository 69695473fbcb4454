/*
 * Runs the display side of the player: a thread of its own takes stored frames from the slot ring,
 * draws them at a paced interval and keeps the on-screen texts and the last play time. The public
 * methods run on the caller's thread and mostly post messages, and Loop applies these on the
 * display thread, so its state needs no lock. Larger arguments travel as heap records that the
 * handler deletes. Caller and thread share directly only the play time, under m_lock, and the
 * m_stopped event that a stop waits for.
 */
#include "player/nimbrel/VideoPlayer.h"

#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/Snapshot.h"
#include "win/TimerResolution.h"

#include <bit>
#include <cstring>
#include <new>

namespace
{

/// A frame slot: a DecodedFrame head, then room for one 720 × 576 picture at two bytes a pixel.
constexpr int32_t kFrameHeadSize = sizeof(DecodedFrame);
// This is 829440 bytes. A 720 × 576 planar picture needs 414720 + 2 × 103680 = 622080 of them, so
// it fits with room to spare.
constexpr size_t kFramePictureBytes = 720 * 576 * 2;
constexpr int32_t kStartFrameRate = 25;
constexpr size_t kPathLimit = 1024;

struct ClipArea
{
    int left, top, right, bottom;
};

/// The picture of a stored frame slot, its planes where the slot holds them; none when the head describes no picture
/// that fits the slot.
bool SlotPicture(uint8_t* slot, DecodedFrame& picture)
{
    if (!slot)
        return false;
    // The head is copied out, so the pointers and strides set below change only the caller's
    // picture and never the slot in the ring.
    std::memcpy(&picture, slot, sizeof picture);
    if (picture.format != kFormatPlanar || picture.width <= 0 || picture.height <= 0 ||
        size_t(picture.width) * picture.height + 2 * size_t(picture.width / 2) * (picture.height / 2) >
            kFramePictureBytes)
        return false;
    // The slot's planes lie compact after its head. A slot copied by a ring reset keeps the head of the slot it
    // came from, whose pointers lead there, so they are taken anew from this slot.
    picture.plane_y = slot + kFrameHeadSize;
    // For 352 × 288 the U plane starts 101376 bytes after the Y plane and the V plane 25344 bytes
    // after that. Odd sizes round down in the chroma planes, here and in the size check above, so
    // the two must change together.
    picture.plane_u = picture.plane_y + picture.width * picture.height;
    picture.plane_v = picture.plane_u + (picture.width / 2) * (picture.height / 2);
    picture.stride_y = picture.width;
    picture.stride_uv = picture.width / 2;
    return true;
}

} // namespace

/// The display thread's own state; only its messages change it.
class VideoPlayer::Loop
{
public:
    explicit Loop(VideoPlayer& owner) : m_owner{owner} {}
    ~Loop() { FreeYuvTables(m_tables); }

    void Run()
    {
        // The waits are Sleep (1) slices, which need the 1 ms system timer.
        const win::TimerResolution resolution;
        // Built once for the life of the thread, because each snapshot uses them; the destructor
        // of Loop frees them.
        m_tables = BuildYuvTables();
        m_render = std::make_unique<DDrawRender>(m_owner.m_factory);
        m_render->Init(nullptr);
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&m_frequency);
        QueryPerformanceCounter(&now);
        // The step is computed from m_frequency, so the frequency has to be queried first.
        SetStep();
        m_deadline = now.QuadPart;
        DebugLog("[video_player][VideoPlayer] thread id = 0x%x\n", GetCurrentThreadId());

        MessageThread::Loop([this](const MSG& message) { Handle(message); }, [this] { return Pace(); });
        // The renderer is released here, on the thread that created and used it, before Run
        // returns.
        m_render.reset();
    }

private:
    enum State
    {
        kPlaying = 1,
        kPaused = 2,
        kStopped = 3,
    };

    int Queued() const
    {
        int queued = 0;
        GetSlotCount(m_owner.m_ring, &queued);
        return queued;
    }

    /// One tick of the display when one is due; false when nothing was shown.
    bool Pace()
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // The first pass after the start or a stop skips the deadline test, so it counts as a due
        // tick at once.
        if (m_ticking && now.QuadPart - m_deadline < 0)
            return false;
        m_ticking = true;
        // The deadline moves on by one step from its old value, not from the present time, so a
        // late tick does not shift the ones after it. With 40 ms steps, a tick that comes 10 ms
        // late is followed by one 30 ms later. It also moves while paused or stopped, so no
        // backlog of ticks builds up to be rushed through on the next play.
        m_deadline += m_step;
        if (m_state != kPlaying)
            return false;
        // The pacing is told of each due tick while playing, even if the ring turns out to be
        // empty, and sees the count before this tick takes its frame.
        if (m_playMode == 1)
            m_pacing.OnDueTick(Queued());
        int length = 0;
        uint8_t* slot = PeekSlot(m_owner.m_ring, &length);
        if (!slot)
            return false;
        Show(slot);
        if (m_playMode == 1)
        {
            // The interval is replaced only when the chosen code changes. Until then, an interval
            // set from the frame rate and speed stays in force. The queue is counted anew, since
            // Show has just taken a frame.
            const int32_t code = m_pacing.Code();
            if (m_pacing.Choose(Queued()) != code)
            {
                m_interval = DisplayPacing::IntervalOf(m_pacing.Code());
                SetStep();
            }
        }
        return true;
    }

    // Converts milliseconds to performance counter units. At 10000000 counts a second, 40 ms gives
    // 400000. The 64-bit product comes before the division, so the fraction is lost only once, at
    // the end.
    void SetStep() { m_step = int64_t{m_interval} * m_frequency.QuadPart / 1000; }

    void SetInterval()
    {
        // When the rate and speed give no interval, the present one stays.
        if (const auto interval = FrameInterval(m_frameRate, m_speed))
        {
            m_interval = *interval;
            SetStep();
        }
    }

    /// Draws the stored frame in `slot`, makes it the last shown one and takes its play time.
    void Show(uint8_t* slot)
    {
        DecodedFrame picture;
        const bool drawable = SlotPicture(slot, picture);
        if (drawable && m_render)
            m_render->RenderFrame(&picture);
        // The slot is given up only after drawing, because the picture's planes point into it. A
        // slot that cannot be drawn is passed as well, or it would stay at the front and block the
        // frames behind it.
        AdvanceSlot(m_owner.m_ring);
        m_shown = drawable;
        DrawOsd(m_window, m_osd, m_drawCallback, m_drawUser);
        if (drawable && picture.stamped)
        {
            // Both words are stored under one lock, so GetPlayTimeEx cannot read half of one stamp
            // and half of the next.
            const win::Lock lock{m_owner.m_lock};
            m_owner.m_playTime[0] = picture.stamp[0];
            m_owner.m_playTime[1] = picture.stamp[1];
        }
    }

    /// The last shown frame; none before one was shown.
    bool ShownPicture(DecodedFrame& picture) const
    {
        int length = 0;
        return m_shown && SlotPicture(GetShownSlot(m_owner.m_ring, &length), picture);
    }

    // Maps 1 to 6 to the text lines, -1 to the date and -2 to the time; other numbers, 0 included,
    // have no slot.
    OsdSlot* OsdFor(int index)
    {
        if (index >= 1 && index <= 6)
            return &m_osd.texts[index - 1];
        if (index == -1)
            return &m_osd.date;
        if (index == -2)
            return &m_osd.time;
        return nullptr;
    }

    void Handle(const MSG& message)
    {
        // The cast back to int restores the sign, so the -1 and -2 of the OSD positions survive
        // the trip through the unsigned wParam. For kFrameRate the same value is the rate.
        const auto index = static_cast<int>(message.wParam);
        switch (message.message)
        {
        case kPlay:
            m_state = kPlaying;
            break;
        case kPause:
            m_state = kPaused;
            break;
        case kStop:
            // A repeated stop does not reset the ring or the pacing again. m_shown is left as it
            // is, so the last frame can still be asked for after a stop.
            if (m_state != kStopped)
            {
                m_state = kStopped;
                m_ticking = false;
                ResetSlotRing(m_owner.m_ring);
                m_pacing.Restart();
            }
            // Set even when already stopped, so that the caller of Stop is released, and set last,
            // so that the ring is already reset when it goes on.
            m_owner.m_stopped.Set();
            break;
        case kClipArea:
        {
            const auto* area = reinterpret_cast<ClipArea*>(message.wParam);
            if (m_render)
                m_render->SetClipArea(area->left, area->top, area->right, area->bottom);
            delete area;
            break;
        }
        case kWatermarks:
            m_pacing.SetWatermarks(static_cast<int32_t>(message.wParam), static_cast<int32_t>(message.lParam));
            break;
        case kPlayMode:
            m_playMode = static_cast<int>(message.wParam);
            break;
        case kWindow:
            m_window = reinterpret_cast<HWND>(message.wParam);
            if (m_render)
                m_render->SetWindow(m_window);
            break;
        case kFrameRate:
            if (index > 0)
            {
                m_frameRate = index;
                SetInterval();
            }
            break;
        case kSpeed:
            // A speed that gives no interval (0, negative, not a number) is ignored.
            if (const float speed = std::bit_cast<float>(static_cast<uint32_t>(message.wParam));
                FrameInterval(m_frameRate, speed))
            {
                // The speed is kept only after the test, so a later change of frame rate is never
                // combined with a speed that was ignored.
                m_speed = speed;
                SetInterval();
            }
            break;
        case kShowCurrent:
            if (DecodedFrame picture; ShownPicture(picture))
            {
                if (m_render)
                    m_render->RenderFrame(&picture);
                DrawOsd(m_window, m_osd, m_drawCallback, m_drawUser);
            }
            break;
        case kShowNext:
        {
            // Works in any state, also when paused, and leaves the deadline and the pacing alone.
            int length = 0;
            if (uint8_t* slot = PeekSlot(m_owner.m_ring, &length))
                Show(slot);
            break;
        }
        case kSnapshot:
        {
            auto* path = reinterpret_cast<char*>(message.wParam);
            if (DecodedFrame picture; ShownPicture(picture))
                WriteSnapshot(path, static_cast<int>(message.lParam), &picture, m_tables);
            // The path belongs to this handler once posted, so it is freed even if no frame has
            // been shown and nothing is written.
            delete[] path;
            break;
        }
        case kOsdPosition:
        {
            const auto* record = reinterpret_cast<OsdSlot*>(message.lParam);
            if (OsdSlot* slot = OsdFor(index))
            {
                // Only the placement fields are copied, because text and length arrive in their
                // own message and must not be wiped by the empty ones in this record.
                slot->show = record->show;
                slot->color = record->color;
                slot->x = record->x;
                slot->y = record->y;
            }
            delete record;
            break;
        }
        case kOsdText:
        {
            const auto* record = reinterpret_cast<OsdSlot*>(message.lParam);
            if (index >= 1 && index <= 6)
            {
                OsdSlot& slot = m_osd.texts[index - 1];
                slot.length = record->length;
                std::memcpy(slot.text, record->text, sizeof slot.text);
            }
            delete record;
            break;
        }
        case kDrawCallback:
            m_drawUser = reinterpret_cast<void*>(message.wParam);
            m_drawCallback = reinterpret_cast<VideoDrawCallback>(message.lParam);
            break;
        default:
            break;
        }
    }

    VideoPlayer& m_owner;
    std::unique_ptr<DDrawRender> m_render;
    int32_t* m_tables = nullptr;
    int m_playMode = 1;
    int32_t m_frameRate = kStartFrameRate;
    int32_t m_interval = 40;
    // The thread starts out playing, so frames are shown as soon as the ring holds some, without a
    // kPlay first.
    int m_state = kPlaying;
    float m_speed = 1.0f;
    OsdTexts m_osd{};
    void* m_drawUser = nullptr;
    VideoDrawCallback m_drawCallback = nullptr;
    DisplayPacing m_pacing;
    HWND m_window = nullptr;
    bool m_shown = false;
    LARGE_INTEGER m_frequency{};
    int64_t m_step = 0;
    int64_t m_deadline = 0;
    bool m_ticking = false; ///< a tick was due since the start or the last stop
};

std::unique_ptr<VideoPlayer> VideoPlayer::Create(SlotRing* ring, DDrawRender::Factory factory)
{
    if (!ring)
        return nullptr;
    std::unique_ptr<VideoPlayer> player{new (std::nothrow) VideoPlayer};
    if (!player)
        return nullptr;
    // The ring and factory must be in place before the thread starts, since it reads them from the
    // owner.
    player->m_ring = ring;
    player->m_factory = factory;
    VideoPlayer* self = player.get();
    if (!player->m_thread.Start([self] { Loop{*self}.Run(); }, THREAD_PRIORITY_TIME_CRITICAL))
        return nullptr;
    return player;
}

VideoPlayer::~VideoPlayer()
{
    // The thread works on this object's members, so it has to end before they are destroyed.
    m_thread.Quit();
}

int VideoPlayer::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_thread.Post(message, wParam, lParam) ? 0 : -1;
}

int VideoPlayer::Stop()
{
    if (!m_thread.Running())
        return 0;
    // The event is cleared before the post. Cleared afterwards, it could lose the signal of this
    // very stop, and the wait would run until kStopTimeout.
    m_stopped.Reset();
    if (Post(kStop) == 0)
        m_stopped.Wait(kStopTimeout);
    return 0;
}

int VideoPlayer::PostClipArea(int left, int top, int right, int bottom)
{
    return PostRecord(m_thread, kClipArea, new (std::nothrow) ClipArea{left, top, right, bottom}) ? 0 : -1;
}

int VideoPlayer::PostSnapshot(const char* path, int type)
{
    if (!path || !m_thread.Running())
        return -1;
    // wsprintfA itself writes at most 1024 characters, so a longer path is cut to that length, and
    // the buffer is sized to match.
    const size_t length = std::min(std::strlen(path), kPathLimit);
    auto* copy = new (std::nothrow) char[length + 4];
    if (!copy)
        return -1;
    wsprintfA(copy, "%s", path);
    // 0 means that the request is queued, not that the file is written. From here the display
    // thread owns the copy; only when the post fails is it freed below.
    if (Post(kSnapshot, reinterpret_cast<WPARAM>(copy), type) == 0)
        return 0;
    delete[] copy;
    return -1;
}

int VideoPlayer::PostOsdPosition(int index, int show, COLORREF color, int x, int y)
{
    if (index > 6 || !m_thread.Running())
        return -1;
    auto* record = new (std::nothrow) OsdSlot{};
    if (!record)
        return -1;
    record->show = show;
    record->color = color;
    record->x = x;
    record->y = y;
    if (Post(kOsdPosition, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record)) == 0)
        return 0;
    delete record;
    return -1;
}

int VideoPlayer::PostOsdText(int index, const char* text, int length)
{
    // A null text is accepted with length 0, which empties the line.
    if (index < 1 || index > 6 || length < 0 || length > 256 || (!text && length > 0) || !m_thread.Running())
        return -1;
    auto* record = new (std::nothrow) OsdSlot{};
    if (!record)
        return -1;
    if (length > 0)
        std::memcpy(record->text, text, length);
    record->length = length;
    if (Post(kOsdText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record)) == 0)
        return 0;
    delete record;
    return -1;
}

int VideoPlayer::PostSpeed(float speed)
{
    // The bits of the float are sent, since converting the value to an integer would drop its
    // fraction: 0.5 travels as 0x3F000000 and is turned back by the handler.
    return Post(kSpeed, std::bit_cast<uint32_t>(speed));
}

int VideoPlayer::GetPlayTimeEx(int out[2]) const
{
    if (!out)
        return -1;
    const win::Lock lock{m_lock};
    out[0] = m_playTime[0];
    out[1] = m_playTime[1];
    return 0;
}
