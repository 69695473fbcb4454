#pragma once

#include "player/nimbrel/AudioDecoderSelector.h"
#include "player/nimbrel/AudioPlayer.h"
#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/Nimbrel.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/VideoDecoder.h"
#include "player/nimbrel/VideoFramePlayer.h"
#include "player/nimbrel/VideoPlayer.h"

#include <memory>

/// Byte-stream input: 400 chunks of at most 2048 bytes each.
constexpr int kInputSlotSize = 2048;
constexpr int kInputSlotCount = 400;
/// Decoded pictures waiting for the display: 20 from the stream decode thread, 1 from the frame player.
constexpr int kStreamFrameSlots = 20;
constexpr int kWholeFrameSlots = 1;
/// Whole-frame input: 20 records at most, copied into pool blocks of 20480 bytes (larger ones are added as needed).
constexpr int kFrameQueueCapacity = 20;
constexpr uint32_t kPoolBlockSize = 20480;
constexpr uint32_t kPoolBlockCount = 20;
/// Decoded PCM waiting for the audio thread.
constexpr int kPcmFifoSize = 0x40000;

enum PlayerState : int32_t
{
    kPlaying = 1,
    kPaused = 2,
    kStopped = 3,
};

struct RingDeleter
{
    void operator()(SlotRing* ring) const { DestroySlotRing(ring); }
};
struct ShareBufDeleter
{
    void operator()(ShareBuf* buf) const { DestroyShareBuf(buf); }
};

/// What a player handle points to. The exports are its only users: the client calls those of one player from one
/// thread at a time, so the record has no lock; the worker threads keep their own copies of state and play mode.
/// Members are in the order of building; the parts are torn down in the order that stops each thread before what it
/// uses goes.
struct PlayerRecord
{
    explicit PlayerRecord(int mode) : inputMode{mode} {}
    ~PlayerRecord();

    /// 0, or -1 with nothing of the part left behind.
    int BuildVideoPart();
    int BuildAudioPart();
    void DestroyVideoPart();
    void DestroyAudioPart();

    // The work of the exports of the same names; see docs/player.md.
    int Start();
    int Pause();
    int Stop();
    int SetPlayMode(int mode);
    int InputVideo(const void* data, int length);
    int InputVideoFrame(const void* data, int length, const VideoFrameInfo* info);
    int InputAudio(const void* data, int length);
    int InputAudioFrame(const void* data, int length);

    int32_t playMode = NB_PLAY_REAL_TIME;
    const int32_t inputMode;
    int32_t state = kStopped;
    int32_t videoPresent = 0;
    std::unique_ptr<SlotRing, RingDeleter> inputRing;
    std::unique_ptr<SlotRing, RingDeleter> frameRing;
    std::unique_ptr<VideoDecoder> decodeThread;
    std::unique_ptr<VideoPlayer> display;
    std::unique_ptr<tarn::block_pool> pool;
    std::unique_ptr<FrameDeque> frameQueue;
    std::unique_ptr<VideoFramePlayer> framePlayer;
    int32_t audioPresent = 0;
    std::unique_ptr<ShareBuf, ShareBufDeleter> pcmFifo;
    std::unique_ptr<AudioDecoderSelector> audioDecoder;
    std::unique_ptr<AudioPlayer> audioThread;
    AudioDecodeCallback audioCallback = nullptr;
    void* audioCallbackUser = nullptr;

private:
    /// What became of the decoder's current block.
    enum class AudioOffer
    {
        kNone,    ///< there is none: more input is needed (or there is no decoder)
        kDone,    ///< queued for playing, or dropped
        kRefused, ///< the FIFO has no room for it now: it stays the current block
    };

    /// True while audio input is dropped: stopped, or paused in real-time play.
    bool DropsAudio() const;
    /// Decodes the current block into `pcm` (32 KiB) and hands it on: to the callback (once for each block), the
    /// audio thread's format, the FIFO. A block that the FIFO refuses is kept, or dropped with `dropRefused`; a
    /// block longer than the FIFO ever holds is dropped, and so is a frame that does not decode.
    AudioOffer OfferAudioBlock(char* pcm, bool dropRefused);
    void ResetAudio();
};
