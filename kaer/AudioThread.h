#pragma once

#include "kaer/FrameRing.h"
#include "kaer/PortThread.h"
#include "kaer/VaVode.h"
#include "plugin/ByteReader.h"
#include "win/CriticalSection.h"

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kaer
{

class CDrawPictureC;

/// The audio of one play port: decodes the queued G.711 µ-law packets and hands each block of PCM, behind a 44-byte
/// WAV header, to the port's audio callback on this thread, paced by the length of its queue. Sound needs the
/// wave-out device that it opens at construction; without one it plays nothing, and the input drops all audio.
class CAudioPlayThread final : public CPortThread
{
public:
    static constexpr int32_t kQueueSize = 1024 * 1024;
    static constexpr size_t kLargestSamples = 640;

    CAudioPlayThread();
    ~CAudioPlayThread() override;

    void SetDecodeThread(CDrawPictureC* decodeThread) { m_decodeThread = decodeThread; }
    /// Once this returns, the old callback is neither running nor called again.
    void SetCallback(int32_t port, AVC_DecodedAudioCallback callback, void* user);
    /// The port's playing flag (Play, Stop); with `apply` also the play state.
    void SetSound(bool on, bool apply);
    /// AVC_PlaySound and AVC_StopSound; only with an open device. Stopping empties the queue.
    void SetPlayState(bool playing);
    bool IsSoundOn() const { return m_playState && m_soundFlag; }
    bool OutputOpen() const { return m_output != nullptr; }

    /// The input's side: drops a packet of more than 640 bytes or while more than 50 wait; delivery starts once 15
    /// wait.
    void Enqueue(ByteSpan samples, uint32_t time);
    void Flush();

private:
    struct OutputBuffer
    {
        WAVEHDR header{};
        std::array<char, 640> data{};
    };

    void Pass() override;
    void PlayPass();
    void DeliverAudio();
    void ConsumeWithoutCallback();
    /// The oldest entry into m_entry; its time, or -1 when none.
    int64_t Take();
    /// Decodes m_entry into the PCM behind the WAV header; the samples written.
    int32_t Decode();
    /// A live port with `queued` entries too many behind empties its queue; true when it did.
    bool FlushWhenLiveBehind(int32_t queued);
    bool AudioRunsAhead(uint32_t time);
    void ApplyFlush();

    std::atomic<CDrawPictureC*> m_decodeThread{nullptr};
    win::CriticalSection m_callbackLock; ///< held while the callback runs
    int32_t m_port = 0;
    AVC_DecodedAudioCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_hasCallback{false};

    CFrameRing m_queue{kQueueSize};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_flushed{false}; ///< a flush from another thread, which this thread finishes
    std::atomic<bool> m_playState{false};
    std::atomic<bool> m_soundFlag{false};

    // This thread's own.
    bool m_faulted = false; ///< the pass met a processor fault
    std::array<uint8_t, 1024> m_entry{};
    int32_t m_entrySize = 0;
    uint32_t m_entryTime = 0;
    uint32_t m_lastDelivered = 0;
    uint32_t m_pictureTime = 0;
    std::atomic<int32_t> m_countdown{10};
    alignas(8) std::array<uint8_t, 1024> m_voiceState{};
    std::array<uint8_t, 44 + 2 * kLargestSamples> m_block{};

    HWAVEOUT m_output = nullptr;
    std::array<OutputBuffer, 10> m_buffers;
    size_t m_bufferIndex = 0;
};

} // namespace kaer
