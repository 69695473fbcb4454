#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/Player.h"

#include <algorithm>
#include <cstring>

namespace
{

/// One decoded block at most; on the caller's stack.
constexpr unsigned kPcmBlockSize = 0x8000;

} // namespace

int PlayerRecord::Start()
{
    if (state == kPlaying)
        return 0;
    if (videoPresent && inputMode == NB_INPUT_STREAM)
    {
        decodeThread->PostStart();
        display->PostPlay();
    }
    else if (videoPresent)
    {
        display->PostPlay();
        framePlayer->PostPlay();
    }
    if (audioPresent)
    {
        // Real-time audio resumes from silence, with nothing stale.
        if (state == kPaused && playMode == NB_PLAY_REAL_TIME)
        {
            ResetAudio();
            audioThread->PostStop();
            ClearShareBuf(pcmFifo.get());
        }
        audioThread->PostPlay();
    }
    state = kPlaying;
    return 0;
}

int PlayerRecord::Pause()
{
    if (state != kPlaying)
        return 0;
    if (videoPresent && inputMode == NB_INPUT_STREAM)
    {
        decodeThread->PostPause();
        display->PostPause();
    }
    else if (videoPresent)
    {
        display->PostPause();
        framePlayer->PostPause();
    }
    if (audioPresent)
    {
        if (playMode == NB_PLAY_REAL_TIME)
            ResetAudio();
        audioThread->PostPause();
    }
    state = kPaused;
    return 0;
}

int PlayerRecord::Stop()
{
    if (state == kStopped)
        return 0;
    if (videoPresent && inputMode == NB_INPUT_STREAM)
    {
        decodeThread->Stop();
        display->Stop();
    }
    else if (videoPresent)
    {
        // The frame player stops first: the display's stop resets the ring, whose copy of the shown picture must not
        // meet a picture being stored.
        framePlayer->Stop();
        display->Stop();
        frameQueue->Clear();
    }
    if (audioPresent)
    {
        ResetAudio();
        audioThread->PostStop();
    }
    state = kStopped;
    return 0;
}

int PlayerRecord::SetPlayMode(int mode)
{
    if (mode != NB_PLAY_REAL_TIME && mode != NB_PLAY_WAIT)
        return -1;
    if (mode == playMode)
        return 0;
    if (videoPresent && inputMode == NB_INPUT_STREAM)
        decodeThread->PostPlayMode(mode);
    else if (videoPresent)
        framePlayer->PostPlayMode(mode);
    if (videoPresent)
        display->PostPlayMode(mode);
    if (audioPresent)
        audioThread->PostPlayMode(mode);
    playMode = mode;
    return 0;
}

int PlayerRecord::InputVideo(const void* data, int length)
{
    if (!data || length < 0)
        return -1;
    if (state == kStopped)
        return 0;
    if (inputMode != NB_INPUT_STREAM)
        return -2;
    if (!videoPresent || length == 0)
        return 0;
    // A chunk longer than one slot is split over as many, all or nothing. Only this thread fills the ring, so the
    // free slots counted here stay free.
    const int slots = length / kInputSlotSize + (length % kInputSlotSize != 0 ? 1 : 0); // no overflow near INT_MAX
    int queued = 0;
    GetSlotCount(inputRing.get(), &queued);
    if (kInputSlotCount - queued < slots)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int offset = 0; offset < length; offset += kInputSlotSize)
    {
        const int size = std::min(kInputSlotSize, length - offset);
        uint8_t* const slot = GetWriteSlot(inputRing.get());
        if (!slot)
            return -1;
        std::memcpy(slot, bytes + offset, size);
        CommitSlot(inputRing.get(), size);
    }
    return 0;
}

int PlayerRecord::InputVideoFrame(const void* data, int length, const VideoFrameInfo* info)
{
    if (inputMode != NB_INPUT_FRAMES)
        return -2;
    if (!info)
        return -1;
    const bool hasData = data && length > 0;
    if (!hasData && info->words[1] != -1)
        return -1;
    if (!videoPresent)
        return 0;
    tarn::shared_ptr<PooledBuffer> buffer;
    if (hasData)
    {
        buffer = CreatePooledBuffer(static_cast<uint32_t>(length), pool.get());
        if (!buffer.valid() || !buffer->block().write(data, static_cast<uint32_t>(length), true))
            return -1;
    }
    const tarn::shared_ptr<FrameRecord> record = CreateFrameRecord(buffer, *info);
    if (!record.valid())
        return -1;
    if (frameQueue->PushBack(record) != 0)
    {
        framePlayer->PostQueueFull();
        return -3;
    }
    return 0;
}

bool PlayerRecord::DropsAudio() const
{
    return state == kStopped || (state == kPaused && playMode == NB_PLAY_REAL_TIME);
}

bool PlayerRecord::DeliverAudio(DecodedAudio& block, const char* pcm, unsigned length)
{
    block.pcm = reinterpret_cast<const uint8_t*>(pcm);
    block.bytes = static_cast<int32_t>(length);
    if (!audioBlockReported && audioCallback)
        audioCallback(&block, audioCallbackUser);
    audioBlockReported = true;
    audioThread->SetAudioFormat(block.bits, block.rate, block.channels);
    return WriteShareBuf(pcmFifo.get(), pcm, static_cast<int>(length)) == 0;
}

void PlayerRecord::ConsumeAudio()
{
    audioDecoder->ConsumeAudioDecoder();
    audioBlockReported = false;
}

void PlayerRecord::ResetAudio()
{
    audioDecoder->ResetAudioDecoder();
    audioBlockReported = false;
}

int PlayerRecord::InputAudio(const void* data, int length)
{
    if (!data || length < 1)
        return -1;
    if (DropsAudio() || !audioPresent)
        return 0;
    const int taken = audioDecoder->InputAudioDecoder(static_cast<const char*>(data), static_cast<unsigned>(length));
    if (!audioDecoder->Present())
        return taken;
    alignas(16) char pcm[kPcmBlockSize];
    for (;;)
    {
        DecodedAudio block{};
        unsigned produced = kPcmBlockSize;
        const int result = audioDecoder->DecodeAudioDecoder(&block, pcm, &produced);
        if (result == kAudioError)
        {
            // A frame that the codec refuses is dropped: it must not hold up the frames behind it.
            ConsumeAudio();
            continue;
        }
        if (result != kAudioBlock)
            break;
        // Real-time play drops a block that the FIFO refuses and decodes on, so that every block still reaches the
        // callback; wait play keeps it for the next call.
        if (!DeliverAudio(block, pcm, produced) && playMode == NB_PLAY_WAIT)
            break;
        ConsumeAudio();
    }
    return taken;
}

int PlayerRecord::InputAudioFrame(const void* data, int length)
{
    if (!data || length < 1)
        return -1;
    if (inputMode != NB_INPUT_FRAMES)
        return -2;
    if (DropsAudio() || !audioPresent)
        return 0;
    alignas(16) char pcm[kPcmBlockSize];
    // The block still pending from the last call comes first.
    DecodedAudio block{};
    unsigned produced = kPcmBlockSize;
    int result = audioDecoder->DecodeAudioDecoder(&block, pcm, &produced);
    if (result == kAudioBlock)
    {
        if (!DeliverAudio(block, pcm, produced))
        {
            audioThread->PostFifoFull();
            return -3;
        }
        ConsumeAudio();
    }
    else if (result != kAudioNeedMore)
        ResetAudio();

    if (audioDecoder->InputAudioDecoder(static_cast<const char*>(data), static_cast<unsigned>(length)) != 0)
    {
        audioThread->PostFifoFull();
        return -3;
    }

    block = {};
    produced = kPcmBlockSize;
    result = audioDecoder->DecodeAudioDecoder(&block, pcm, &produced);
    if (result == kAudioBlock)
    {
        // A block that the FIFO refuses stays pending for the next call.
        if (DeliverAudio(block, pcm, produced))
            ConsumeAudio();
    }
    else if (result != kAudioNeedMore)
        ResetAudio();
    return 0;
}
