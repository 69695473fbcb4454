/*
 * Builds and tears down the two parts of a player. Streamed video runs from the input ring through
 * the decode thread to the frame ring and the display; whole frames run from the queue through the
 * frame player to that ring. Sound passes through the PCM FIFO to the audio thread. The workers
 * get raw pointers to these buffers, so the buffers are made before them and freed after them.
 */
#include "player/nimbrel/Player.h"

#include "player/nimbrel/FrameStore.h"
#include "tarn/memory/mem_allocator"

PlayerRecord::~PlayerRecord()
{
    DestroyVideoPart();
    DestroyAudioPart();
}

int PlayerRecord::BuildVideoPart()
{
    // Also works on a half-built part, since resetting an empty pointer does nothing.
    const auto fail = [this] {
        DestroyVideoPart();
        return -1;
    };
    if (inputMode == NB_INPUT_STREAM)
    {
        inputRing.reset(CreateSlotRing(kInputSlotSize, kInputSlotCount));
        if (!inputRing)
            return -1;
        frameRing.reset(CreateSlotRing(static_cast<int>(kFrameSlotSize), kStreamFrameSlots));
        if (!frameRing)
            return fail();
        decodeThread = VideoDecoder::Create(inputRing.get(), frameRing.get());
        if (!decodeThread)
            return fail();
        display = VideoPlayer::Create(frameRing.get());
        return display ? 0 : fail();
    }
    frameRing.reset(CreateSlotRing(static_cast<int>(kFrameSlotSize), kWholeFrameSlots));
    if (!frameRing)
        return -1;
    display = VideoPlayer::Create(frameRing.get());
    if (!display)
        return fail();
    // The first 20 blocks come to 409,600 bytes.
    pool = std::make_unique<tarn::block_pool>();
    pool->reset(tarn::default_allocator::instance(), kPoolBlockSize, kPoolBlockCount);
    frameQueue = std::make_unique<FrameDeque>();
    frameQueue->Open(kFrameQueueCapacity);
    framePlayer = VideoFramePlayer::Create(pool.get(), frameQueue.get(), frameRing.get());
    return framePlayer ? 0 : fail();
}

void PlayerRecord::DestroyVideoPart()
{
    // Threads first, then what they read and write; the frame player's records go back into the pool before it goes.
    decodeThread.reset();
    framePlayer.reset();
    frameQueue.reset();
    pool.reset();
    display.reset();
    frameRing.reset();
    inputRing.reset();
    videoPresent = 0;
}

int PlayerRecord::BuildAudioPart()
{
    pcmFifo.reset(CreateShareBuf());
    if (!pcmFifo || AllocShareBuf(pcmFifo.get(), kPcmFifoSize) != 0)
    {
        DestroyAudioPart();
        return -1;
    }
    audioDecoder = std::make_unique<AudioDecoderSelector>();
    audioThread = std::make_unique<AudioPlayer>();
    if (audioThread->StartAudioPlayer() != 0)
    {
        DestroyAudioPart();
        return -1;
    }
    // The FIFO is handed over only once the thread has started.
    audioThread->PostFifo(pcmFifo.get());
    return 0;
}

void PlayerRecord::DestroyAudioPart()
{
    // Null when the build failed at the FIFO, before the decoder was made.
    if (audioDecoder)
        audioDecoder->DestroyAudioDecoder();
    audioThread.reset();
    audioDecoder.reset();
    pcmFifo.reset();
    audioPresent = 0;
}
