#pragma once

#include "codecs/hi_h264dec/HiH264Dec.h"
#include "kaer/FrameRing.h"
#include "kaer/PlayRules.h"
#include "kaer/PortInput.h"
#include "kaer/PortThread.h"
#include "kaer/VaVode.h"
#include "win/CriticalSection.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kaer
{

/// The video of one play port: the frame queue that the input fills, the decoder input that the pacing thread
/// releases frames into, the H.264 decoder, and the YV12 pictures handed to the port's video callback, on this
/// thread. It also keeps the port's state (in use, mode) and its input state.
class CDrawPictureC final : public CPortThread
{
public:
    static constexpr int32_t kModeClosed = -1;
    static constexpr int32_t kModeLive = 0;
    static constexpr size_t kDecoderInputSize = 3 * 1024 * 1024;
    static constexpr int32_t kQueueSize = 3 * 1024 * 1024;
    static constexpr size_t kEntrySize = kEntryHeadSize + kPortFrameCapacity;

    CDrawPictureC();
    ~CDrawPictureC() override;

    /// Creates the decoder, then the buffers and the queue; 0, or 2 when the decoder or one of them cannot be made
    /// (then no buffer is kept). A port without buffers takes no input and puts out nothing. Not while the port's
    /// pacing thread runs.
    int32_t PreparePort();
    /// Whether the buffers and the queue exist.
    bool Prepared() const { return m_ring != nullptr; }
    /// Releases the decoder and creates a new one; 0 or 2.
    int32_t CreateDecoder();
    /// Empties the queue and the decoder input, and clears the input state so that the port waits for a key frame.
    void ResetPlayback();

    void SetPlayMode(int32_t mode) { m_mode = mode; }
    int32_t GetPlayMode() const { return m_mode; }
    void SetInUse(bool inUse) { m_inUse = inUse; }
    bool InUse() const { return m_inUse; }
    void SetDecodeEnabled(bool enabled) { m_decodeEnabled = enabled; }
    void SetFrameCushion(int32_t cushion) { m_cushion = cushion; }
    /// Once this returns, the old callback is neither running nor called again.
    void SetDecodedVideoCallback(int32_t port, AVC_DecodedVideoCallback callback, void* user);

    /// Feeds the port's input (one caller at a time; safe against a concurrent reset).
    void Input(ByteSpan data, PortInputTarget& target);
    /// Queues one entry; lost when the queue is full or absent.
    void PutFrame(const uint8_t* entry, size_t size);
    int32_t FramesQueued() const { return m_ring ? m_ring->Count() : 0; }

    /// The pacing thread's step: moves the oldest frame into the decoder input when there is room for the largest.
    Release TryReleaseFrame();
    int32_t PacingDelay() const { return m_pacingDelay; }
    /// Signalled when a frame is queued, for a pacing thread that waits on an empty queue.
    HANDLE FrameQueuedEvent() const { return m_frameQueued.Get(); }
    /// The time of the frame last released to the decoder, in hundredths of a second.
    uint32_t CurrentTime() const { return m_lastReleasedTime; }

private:
    struct VideoCallback
    {
        int32_t port = 0;
        AVC_DecodedVideoCallback function = nullptr;
        void* user = nullptr;
    };

    void Pass() override;
    void ReleaseFrame();
    void ResetCursorLocked();
    /// Decodes one access unit; true when a picture came out and was copied into the output buffer.
    bool DecodeUnit(uint32_t length);

    std::atomic<bool> m_inUse{false};
    std::atomic<int32_t> m_mode{kModeClosed};
    std::atomic<bool> m_decodeEnabled{false};
    std::atomic<int32_t> m_cushion{5};
    std::atomic<int32_t> m_pacingDelay{40};
    std::atomic<uint32_t> m_lastReleasedTime{0}; ///< written under m_inputLock
    win::Event m_frameQueued{win::Event::AutoReset};

    win::CriticalSection m_portInputLock; ///< guards m_portInput
    std::unique_ptr<CPortInput> m_portInput;

    std::unique_ptr<CFrameRing> m_ring;
    win::CriticalSection m_inputLock; ///< guards m_decoderInput's bytes behind read and the cursor
    std::unique_ptr<uint8_t[]> m_decoderInput;
    H264Bitstream m_cursor{};
    std::unique_ptr<uint8_t[]> m_unitBuffer; ///< the decode thread's; the loader writes it
    std::unique_ptr<uint8_t[]> m_takeBuffer; ///< the pacing thread's

    win::CriticalSection m_decoderLock; ///< guards the handle and the picture it fills
    HI_H264DEC_HANDLE m_decoder = nullptr;
    H264DecPicture m_picture{};

    win::CriticalSection m_callbackLock; ///< held while the callback runs
    VideoCallback m_callback;
    std::atomic<bool> m_hasCallback{false};
    std::vector<uint8_t> m_output; ///< the decode thread's YV12 block
    uint32_t m_outputInfo = 0;
};

} // namespace kaer
