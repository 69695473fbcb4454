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

PlayerRecord::AudioOffer PlayerRecord::OfferAudioBlock(char* pcm, bool dropRefused)
{
    if (!audioDecoder->Present())
        return AudioOffer::kNone;
    DecodedAudio block{};
    unsigned length = kPcmBlockSize;
    const int result = audioDecoder->DecodeAudioDecoder(&block, pcm, &length);
    if (result == kAudioNeedMore)
        return AudioOffer::kNone;
    if (result != kAudioBlock)
    {
        // A frame that the codec refuses costs only itself.
        audioDecoder->ConsumeAudioDecoder();
        return AudioOffer::kDone;
    }
    block.pcm = reinterpret_cast<const uint8_t*>(pcm);
    block.bytes = static_cast<int32_t>(length);
    if (!audioDecoder->AudioBlockReported())
    {
        if (audioCallback)
            audioCallback(&block, audioCallbackUser);
        audioDecoder->MarkAudioBlockReported();
    }
    audioThread->SetAudioFormat(block.bits, block.rate, block.channels);
    // More than the FIFO ever holds for its format would be refused for good: it is dropped, as a refused block is in
    // real-time play.
    const int most = std::min(kPcmFifoSize, AudioPlayer::FifoBytesFor(block.bits, block.rate, block.channels));
    const bool fits = length <= static_cast<unsigned>(most);
    if (fits && WriteShareBuf(pcmFifo.get(), pcm, static_cast<int>(length)) != 0 && !dropRefused)
        return AudioOffer::kRefused;
    audioDecoder->ConsumeAudioDecoder();
    return AudioOffer::kDone;
}

void PlayerRecord::ResetAudio()
{
    audioDecoder->ResetAudioDecoder();
}

int PlayerRecord::InputAudio(const void* data, int length)
{
    if (!data || length < 1)
        return -1;
    if (DropsAudio() || !audioPresent)
        return 0;
    const int taken = audioDecoder->InputAudioDecoder(static_cast<const char*>(data), static_cast<unsigned>(length));
    alignas(16) char pcm[kPcmBlockSize];
    // Real-time play drops a block that the FIFO refuses and decodes on, so that every block still reaches the
    // callback; wait play keeps it for the next call.
    while (OfferAudioBlock(pcm, playMode == NB_PLAY_REAL_TIME) == AudioOffer::kDone)
    {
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
    if (!audioDecoder->Present())
    {
        audioThread->PostFifoFull();
        return -3;
    }
    // Longer than the decoder's whole input buffer: no number of offers would get it in.
    if (static_cast<unsigned>(length) > audioDecoder->AudioInputCapacity())
        return -1;
    alignas(16) char pcm[kPcmBlockSize];
    // The block still pending from the last call comes first.
    if (OfferAudioBlock(pcm, false) == AudioOffer::kRefused)
    {
        audioThread->PostFifoFull();
        return -3;
    }
    const auto* const frame = static_cast<const char*>(data);
    while (audioDecoder->InputAudioFrameDecoder(frame, static_cast<unsigned>(length)) != 0)
    {
        // The decoder's input is full: its blocks make room, unless the FIFO cannot take them yet. Bytes that still
        // form no block with a whole frame waiting behind them never will (a header that lies about its length),
        // and go.
        const AudioOffer offer = OfferAudioBlock(pcm, false);
        if (offer == AudioOffer::kRefused)
        {
            audioThread->PostFifoFull();
            return -3;
        }
        if (offer == AudioOffer::kNone)
            ResetAudio();
    }
    // A block that the FIFO refuses stays pending for the next call.
    OfferAudioBlock(pcm, false);
    return 0;
}
