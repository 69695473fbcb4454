/*
 * Cuts buffered H.264 data into access units, decodes them and hands YV12 pictures to the port's
 * callback. Entries go from the ring into a linear decoder input on the pacing thread, through
 * TryReleaseFrame, and out of it on the decode thread, through Pass. The two meet at the cursor,
 * which moves under m_inputLock. PreparePort has to succeed before data flows; until then the
 * queue and the loader are skipped. Separate locks cover the decoder, the input cursor and the
 * callback, so a slow decode or callback does not hold up the release of frames.
 */
#include "kaer/DecodeThread.h"

#include "kaer/PlayRules.h"
#include "win/FaultGuard.h"

#include <cstring>
#include <new>

namespace kaer
{
namespace
{

constexpr int32_t kNoDecoder = 2;
/// A release needs room for the largest frame behind what the decoder has not read.
constexpr size_t kReleaseRoom = kPortFrameCapacity;
constexpr H264DecAttr kDecoderAttributes{0, 1, 0};

constexpr DWORD kDisabledPoll = 100;
constexpr DWORD kClosedPoll = 50;
constexpr DWORD kInputPoll = 10;
constexpr DWORD kPauseAfterFault = 100;

// Gives null instead of throwing when memory runs out, so PreparePort can test all its buffers
// together.
std::unique_ptr<uint8_t[]> Allocate(size_t size)
{
    return std::unique_ptr<uint8_t[]>{new (std::nothrow) uint8_t[size]};
}

} // namespace

CDrawPictureC::CDrawPictureC()
{
    ResetPlayback();
}

CDrawPictureC::~CDrawPictureC()
{
    // The thread is ended first because Pass uses the decoder that is released next.
    End();
    if (m_decoder)
        HI_H264DEC_Release(m_decoder);
}

int32_t CDrawPictureC::PreparePort()
{
    if (const int32_t result = CreateDecoder(); result != 0)
        return result;
    auto input = Allocate(kDecoderInputSize);
    auto unit = Allocate(HI_H264_AU_BUFFER_SIZE);
    auto take = Allocate(kEntrySize);
    auto ring = std::make_unique<CFrameRing>(kQueueSize);
    std::unique_ptr<CPortInput> portInput;
    try
    {
        portInput = std::make_unique<CPortInput>();
    }
    catch (const std::bad_alloc&)
    {
    }
    // All or nothing, so that no path writes through a missing buffer.
    if (!input || !unit || !take || !ring->HasStorage() || !portInput)
        return kNoDecoder;
    {
        // The cursor points into both buffers, so they are exchanged and the cursor is reset under
        // one lock; otherwise the loader could follow pointers into freed memory.
        const win::Lock lock{m_inputLock};
        m_decoderInput = std::move(input);
        m_unitBuffer = std::move(unit);
        ResetCursorLocked();
    }
    m_takeBuffer = std::move(take);
    m_ring = std::move(ring);
    {
        const win::Lock lock{m_portInputLock};
        m_portInput = std::move(portInput);
    }
    const win::Lock lock{m_decoderLock};
    m_picture.ready = 0;
    return 0;
}

int32_t CDrawPictureC::CreateDecoder()
{
    const win::Lock lock{m_decoderLock};
    if (m_decoder)
        HI_H264DEC_Release(std::exchange(m_decoder, nullptr));
    m_decoder = HI_H264DEC_Create(&kDecoderAttributes);
    // Drops a picture that the previous decoder may have left marked as ready.
    m_picture.ready = 0;
    return m_decoder ? 0 : kNoDecoder;
}

void CDrawPictureC::ResetCursorLocked()
{
    uint8_t* const base = m_decoderInput.get();
    m_cursor = {base, base, base, m_unitBuffer.get(), 0, 0};
}

// The constructor calls this before any buffer exists, hence the null tests; the cursor then holds
// null pointers. The locks are taken one after the other, never nested.
void CDrawPictureC::ResetPlayback()
{
    if (m_ring)
        m_ring->Reset();
    {
        const win::Lock lock{m_inputLock};
        ResetCursorLocked();
    }
    const win::Lock lock{m_portInputLock};
    if (m_portInput)
        m_portInput->Reset();
}

void CDrawPictureC::SetDecodedVideoCallback(int32_t port, AVC_DecodedVideoCallback callback, void* user)
{
    const win::Lock lock{m_callbackLock};
    m_callback = {port, callback, user};
    m_hasCallback = callback != nullptr;
}

void CDrawPictureC::Input(ByteSpan data, PortInputTarget& target)
{
    const win::Lock lock{m_portInputLock};
    if (m_portInput)
        m_portInput->Input(data, target);
}

void CDrawPictureC::PutFrame(const uint8_t* entry, size_t size)
{
    if (m_ring && m_ring->Put(entry, static_cast<int32_t>(size)) == 0)
        m_frameQueued.Set();
}

Release CDrawPictureC::TryReleaseFrame()
{
    if (!m_ring || !m_takeBuffer)
        return Release::Empty;
    {
        // The lock can be given up between this test and ReleaseFrame: the decode thread only uses
        // bytes up and a reset empties the input, so the room found here cannot shrink. Only a
        // release appends bytes.
        const win::Lock lock{m_inputLock};
        // The bytes before read count as free: a release moves the unread bytes down when it must.
        if (kDecoderInputSize - static_cast<size_t>(m_cursor.end - m_cursor.read) < kReleaseRoom)
            return Release::NoRoom;
    }
    if (m_ring->Count() == 0)
        return Release::Empty;
    ReleaseFrame();
    return Release::Done;
}

void CDrawPictureC::ReleaseFrame()
{
    int32_t entrySize = 0;
    const bool taken = m_ring->Take(m_takeBuffer.get(), static_cast<int32_t>(kEntrySize), &entrySize) == 0;
    // An entry carries its time in bytes 4 to 7 of the head. Without an entry, -1 stands in for
    // the time.
    const int32_t time = taken ? static_cast<int32_t>(ByteReader{{m_takeBuffer.get() + 4, 4}}.U32()) : -1;
    const int32_t next = static_cast<int32_t>(m_ring->PeekTime());
    // Frames that share one time keep the delay already set. For times 100 and 104 a new delay is
    // worked out from the pair, the cushion and the number of frames still queued.
    if (next != time)
        m_pacingDelay = ReleaseDelay(time, next, m_cushion, m_ring->Count());
    // An entry that is no longer than its head has no picture data, so the input and the current
    // time stay as they are.
    if (!taken || entrySize <= static_cast<int32_t>(kEntryHeadSize))
        return;

    const size_t length = static_cast<size_t>(entrySize) - kEntryHeadSize;
    const win::Lock lock{m_inputLock};
    uint8_t* const base = m_decoderInput.get();
    // When the space behind the end is too short, the unread bytes move to the start and the
    // cursor is rebuilt around them. With 3,000,000 bytes read and 100,000 unread, those 100,000
    // go to offset 0 and the new frame follows them. The room test in TryReleaseFrame guarantees
    // that the frame fits after the move. The areas may overlap, hence memmove.
    if (static_cast<size_t>(base + kDecoderInputSize - m_cursor.end) < length)
    {
        const size_t unread = static_cast<size_t>(m_cursor.end - m_cursor.read);
        std::memmove(base, m_cursor.read, unread);
        m_cursor = {base, base + unread, base, m_unitBuffer.get(), 0, 0};
    }
    std::memcpy(m_cursor.end, m_takeBuffer.get() + kEntryHeadSize, length);
    m_cursor.end += length;
    // Set under the same lock as the bytes, so Pass reads a time that matches the state of the
    // input.
    m_lastReleasedTime = static_cast<uint32_t>(time);
}

bool CDrawPictureC::DecodeUnit(uint32_t length)
{
    const win::Lock lock{m_decoderLock};
    if (!m_decoder)
        return false;
    const bool completed =
        win::FaultGuard([&] { HI_H264DEC_DecodeAu(m_decoder, m_unitBuffer.get(), length, &m_picture); });
    if (!completed)
    {
        // The decoder's state is unknown after a fault: it is left alone, and a new one takes its place.
        m_decoder = HI_H264DEC_Create(&kDecoderAttributes);
        // A fault may have left the picture half filled, so its pointers and sizes are thrown away
        // as well.
        m_picture = {};
        return false;
    }
    if (!m_picture.ready)
        return false;
    // Cleared at once, so that a later unit that yields no picture does not put this one out
    // again.
    m_picture.ready = 0;
    // Units are decoded even without a callback, which keeps the decoder's reference pictures
    // current; only the copy is saved.
    if (!m_hasCallback || m_picture.width <= 0 || m_picture.height <= 0)
        return false;
    const size_t size = PictureBytes(m_picture);
    try
    {
        if (m_output.size() != size)
        {
            // The old block is freed before the new one is requested, so a change of picture size
            // does not need both at once. If the allocation fails, the block is empty and the next
            // picture tries again.
            std::vector<uint8_t>{}.swap(m_output);
            m_output.resize(size);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    m_outputInfo = m_picture.info;
    return CopyPictureOut(m_output.data(), m_picture);
}

void CDrawPictureC::Pass()
{
    if (!m_decodeEnabled)
        return Pause(kDisabledPoll);
    if (m_mode == kModeClosed)
        return Pause(kClosedPoll);

    int32_t loaded = HI_H264_LOAD_NEED_MORE;
    uint32_t time = 0;
    uint32_t length = 0;
    {
        const win::Lock lock{m_inputLock};
        if (m_decoderInput)
            loaded = HI_BITSTREAM_load_AU(&m_cursor);
        time = m_lastReleasedTime;
        length = m_cursor.unitLength;
    }
    // A skipped unit is followed by another attempt without a pause, since more data may be
    // waiting. Otherwise, and when there is no input buffer, the thread waits 10 ms.
    if (loaded != HI_H264_LOAD_OK)
    {
        if (loaded != HI_H264_LOAD_SKIPPED)
            Pause(kInputPoll);
        return;
    }
    if (!DecodeUnit(length))
        return;
    bool completed = true;
    {
        // The lock is taken outside the guard, which runs no destructors.
        const win::Lock lock{m_callbackLock};
        if (m_callback.function)
            completed = win::FaultGuard([&] {
                // The time is that of the frame last released, which can be later than this
                // picture's when several frames are buffered. The output block is reused for the
                // next picture, so its bytes hold good only during the call.
                m_callback.function(m_callback.port, m_output.data(), static_cast<int32_t>(m_output.size()),
                                    m_outputInfo, time, m_callback.user);
            });
    }
    // A processor fault in the host's callback costs the pass and 100 ms.
    if (!completed)
        Pause(kPauseAfterFault);
}

} // namespace kaer
