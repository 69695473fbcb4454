/*
 * Takes timed voice packets from the input, decodes them on the port's own thread and passes the
 * PCM to a host callback, or consumes them in step with the pictures when there is none. Enqueue
 * fills the queue; each pass first finishes a pending flush, then goes one of those two ways. Take
 * moves an entry into m_entry, and Decode turns it into PCM behind the header in m_block. Other
 * threads steer this through atomics and the callback lock.
 */
#include "kaer/AudioThread.h"

#include "codecs/hisi_voice_engine/HiVoiceEngine.h"
#include "codecs/hisi_voice_engine/VoiceEngine.h"
#include "kaer/DecodeThread.h"
#include "kaer/LittleEndian.h"
#include "kaer/PlayRules.h"
#include "win/FaultGuard.h"

#include <algorithm>
#include <cstring>

namespace kaer
{
namespace
{

constexpr int32_t kMostQueued = 50;
constexpr int32_t kStartLevel = 15;
constexpr int32_t kLiveFlushLevel = 48;
constexpr int32_t kCountdown = 10;
constexpr DWORD kIdlePoll = 100;
constexpr DWORD kEmptyPoll = 20;
constexpr DWORD kPauseAfterFault = 100;
/// The voice engine takes whole 10 ms blocks, at most six.
constexpr size_t kVoiceBlock = 80;
constexpr size_t kVoiceLargest = 480;
constexpr size_t kWavHeaderSize = 44;

constexpr WAVEFORMATEX kOutputFormat{.wFormatTag = WAVE_FORMAT_PCM,
                                     .nChannels = 1,
                                     .nSamplesPerSec = 8000,
                                     .nAvgBytesPerSec = 16000,
                                     .nBlockAlign = 2,
                                     .wBitsPerSample = 16,
                                     .cbSize = 0};

/// The header in front of every block: its sizes are those of 160 samples, whatever follows.
void WriteWavHeader(uint8_t* at)
{
    std::memcpy(at, "RIFF", 4);
    // The 36 header bytes behind this field plus 320 bytes of samples.
    Put32(at + 4, 356);
    std::memcpy(at + 8, "WAVEfmt ", 8);
    Put32(at + 16, 16);
    Put16(at + 20, 1);
    Put16(at + 22, 1);
    Put32(at + 24, 8000);
    Put32(at + 28, 16000);
    Put16(at + 32, 2);
    Put16(at + 34, 16);
    std::memcpy(at + 36, "data", 4);
    Put32(at + 40, 320);
}

} // namespace

CAudioPlayThread::CAudioPlayThread()
{
    voice::Reset(m_voiceState.data(), VOICE_MODE_MULAW);
    WriteWavHeader(m_block.data());
    if (waveOutOpen(&m_output, WAVE_MAPPER, &kOutputFormat, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    {
        // A null handle marks the missing device: SetPlayState then does nothing, so m_playState
        // stays false and no pass gets beyond its idle pause.
        m_output = nullptr;
        return;
    }
    waveOutPause(m_output);
    for (OutputBuffer& buffer : m_buffers)
    {
        buffer.header.lpData = buffer.data.data();
        buffer.header.dwBufferLength = static_cast<DWORD>(buffer.data.size());
        buffer.header.dwUser = reinterpret_cast<DWORD_PTR>(this);
        waveOutPrepareHeader(m_output, &buffer.header, sizeof buffer.header);
        buffer.header.dwFlags |= WHDR_DONE; // free to take
    }
    waveOutRestart(m_output);
}

CAudioPlayThread::~CAudioPlayThread()
{
    // The thread has to end first, since Pass uses members that are gone by the time the base
    // destructor runs.
    End();
    if (!m_output)
        return;
    waveOutReset(m_output);
    for (OutputBuffer& buffer : m_buffers)
        waveOutUnprepareHeader(m_output, &buffer.header, sizeof buffer.header);
    waveOutClose(m_output);
}

void CAudioPlayThread::SetCallback(int32_t port, AVC_DecodedAudioCallback callback, void* user)
{
    const win::Lock lock{m_callbackLock};
    m_port = port;
    m_callback = callback;
    m_user = user;
    // Lets PlayPass choose its way without the lock; DeliverAudio looks at m_callback again under
    // it.
    m_hasCallback = callback != nullptr;
}

void CAudioPlayThread::SetSound(bool on, bool apply)
{
    m_soundFlag = on;
    if (apply)
        SetPlayState(on);
}

void CAudioPlayThread::SetPlayState(bool playing)
{
    if (!m_output)
        return;
    m_playState = playing;
    if (playing)
        m_countdown = kCountdown;
    else
        Flush();
}

void CAudioPlayThread::Enqueue(ByteSpan samples, uint32_t time)
{
    if (m_queue.Count() > kMostQueued || samples.size() > kLargestSamples)
        return;
    std::array<uint8_t, kEntryHeadSize + kLargestSamples> entry;
    Put32(entry.data(), static_cast<uint32_t>(samples.size()));
    Put32(entry.data() + 4, time);
    std::copy(samples.begin(), samples.end(), entry.begin() + kEntryHeadSize);
    m_queue.Put(entry.data(), static_cast<int32_t>(kEntryHeadSize + samples.size()));
    if (m_queue.Count() >= kStartLevel)
        m_started = true;
}

// Can be called from another thread, so it leaves the audio thread's own fields alone; ApplyFlush
// clears those at the start of the next pass. Playback then waits until 15 entries are queued
// again.
void CAudioPlayThread::Flush()
{
    m_queue.Reset();
    m_started = false;
    m_flushed = true;
}

void CAudioPlayThread::ApplyFlush()
{
    m_entrySize = 0;
    m_entryTime = 0;
    m_lastDelivered = 0;
    m_countdown = kCountdown;
}

// Times use the full 32 bits, so the wider result keeps -1 apart from them: 0xFFFFFFFF comes back
// as 4294967295.
int64_t CAudioPlayThread::Take()
{
    int32_t size = 0;
    if (m_queue.Take(m_entry.data(), static_cast<int32_t>(m_entry.size()), &size) != 0)
        return -1;
    m_entrySize = size;
    m_entryTime = ByteReader{{m_entry.data() + 4, 4}}.U32();
    return m_entryTime;
}

int32_t CAudioPlayThread::Decode()
{
    const size_t length = m_entrySize > static_cast<int32_t>(kEntryHeadSize) ? m_entrySize - kEntryHeadSize : 0;
    // The voice frame counts the payload in 16-bit words, so an odd last byte is left out.
    const size_t words = length / 2;
    // A packet of 161 bytes gives 80 words and passes as 160 bytes. One of 100 bytes is not made
    // of whole blocks, and one of 640, which Enqueue accepts, exceeds the limit: both give 0.
    if (words == 0 || 2 * words % kVoiceBlock != 0 || 2 * words > kVoiceLargest)
        return 0;
    // The voice frame takes the place of the entry's head: 00 01 and the word count.
    uint8_t* const frame = m_entry.data() + kEntryHeadSize - 4;
    frame[0] = 0x00;
    frame[1] = 0x01;
    Put16(frame + 2, static_cast<uint16_t>(words));
    int16_t pcm[kVoiceEngineMaxSamples];
    int samples = 0;
    if (!win::FaultGuard([&] { samples = voice::DecodeFrame(m_voiceState.data(), frame, pcm); }))
    {
        // The decoder's state is unknown after a fault: it starts again.
        voice::Reset(m_voiceState.data(), VOICE_MODE_MULAW);
        m_faulted = true;
        return 0;
    }
    if (samples <= 0)
        return 0;
    std::memcpy(m_block.data() + kWavHeaderSize, pcm, static_cast<size_t>(samples) * 2);
    return samples;
}

void CAudioPlayThread::Pass()
{
    PlayPass();
    // A processor fault in the voice decoder or in the host's callback costs the pass and 100 ms.
    if (std::exchange(m_faulted, false))
        Pause(kPauseAfterFault);
}

void CAudioPlayThread::PlayPass()
{
    // The exchange clears the flag before the fields are reset, so a flush that arrives meanwhile
    // is kept for the next pass.
    if (m_flushed.exchange(false))
        ApplyFlush();
    if (!m_soundFlag || !m_playState || !m_started)
        return Pause(kIdlePoll);
    if (m_hasCallback)
        return DeliverAudio();
    if (!(m_buffers[m_bufferIndex].header.dwFlags & WHDR_DONE))
        return Pause(kEmptyPoll);
    ConsumeWithoutCallback();
}

void CAudioPlayThread::DeliverAudio()
{
    const int32_t queued = m_queue.Count();
    if (FlushWhenLiveBehind(queued))
        return;
    const int64_t time = Take();
    if (time < 0)
        return Pause(kEmptyPoll);
    // Pauses before the callback lock is taken, so that SetCallback does not have to wait out the
    // pause. The length used still counts the entry just taken.
    Pause(static_cast<DWORD>(AudioPause(queued)));
    const int32_t samples = Decode();

    // The lock is taken outside the guard, which runs no destructors.
    const win::Lock lock{m_callbackLock};
    // The callback can have been cleared during the pause. An entry with the time of the last
    // delivered one is not handed on: times 100, 100, 120 give two calls.
    if (m_callback && static_cast<uint32_t>(time) != m_lastDelivered)
    {
        m_lastDelivered = static_cast<uint32_t>(time);
        m_faulted = !win::FaultGuard([&] {
            m_callback(m_port, m_block.data(), static_cast<int32_t>(kWavHeaderSize) + 2 * samples,
                       static_cast<uint32_t>(time), m_user);
        });
    }
}

bool CAudioPlayThread::FlushWhenLiveBehind(int32_t queued)
{
    const CDrawPictureC* const decodeThread = m_decodeThread;
    if (queued < kLiveFlushLevel || !decodeThread || decodeThread->GetPlayMode() != CDrawPictureC::kModeLive)
        return false;
    Flush();
    return true;
}

// Unsigned arithmetic rules out lagging audio too: against a picture time of 1000, 1050 gives 50
// and true, 1020 gives 20 and false, and 990 wraps to 4294967286, also false.
bool CAudioPlayThread::AudioRunsAhead(uint32_t time)
{
    const uint32_t ahead = time - m_pictureTime;
    return ahead > 20 && ahead <= 100;
}

void CAudioPlayThread::ConsumeWithoutCallback()
{
    // Decode-only ports play nothing themselves: the audio is consumed at the pace of the pictures and dropped.
    const int32_t queued = m_queue.Count();
    const CDrawPictureC* const decodeThread = m_decodeThread;
    m_pictureTime = decodeThread ? decodeThread->CurrentTime() : 0;
    if (queued == 0)
        return Pause(kEmptyPoll);
    // With fewer than 15 entries waiting, passes take fresh ones until the countdown reaches 0;
    // the next pass repeats the last entry and sets it back to 10. Unless audio runs ahead, ten
    // takes are followed by a repeat, then nine takes and another repeat, which stretches a short
    // queue.
    if (queued >= kStartLevel || m_countdown > 0)
    {
        if (FlushWhenLiveBehind(queued))
            return;
        const int64_t time = Take();
        if (time < 0)
            return Pause(kEmptyPoll);
        // The entry has left the queue by now; it is not decoded in this pass, and the countdown
        // is not spent.
        if (AudioRunsAhead(static_cast<uint32_t>(time)))
            return Pause(kEmptyPoll);
    }
    else
    {
        // Few entries and the countdown spent: the last entry again.
        if (m_entrySize == 0)
            return Pause(kEmptyPoll);
        m_countdown = kCountdown;
        if (AudioRunsAhead(m_entryTime))
            return Pause(kEmptyPoll);
    }
    if (m_countdown <= 0)
        m_countdown = kCountdown;
    --m_countdown;
    Decode();
}

} // namespace kaer
