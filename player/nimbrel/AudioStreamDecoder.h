#pragma once

// The player's audio decoders: compressed audio in, 16-bit PCM out, on the thread of the client that calls the audio
// input calls. A decoder has no lock: it belongs to one thread at a time.

#include "player/nimbrel/Nimbrel.h"

#include <memory>

enum AudioDecodeResult : int
{
    kAudioBlock = 0,     ///< a block was decoded
    kAudioError = -1,    ///< the current frame is bad, or its PCM would not fit
    kAudioNeedMore = -2, ///< more input is needed
};

class AudioStreamDecoder
{
public:
    virtual ~AudioStreamDecoder() = default;

    /// 0 taken; -1 refused because the input buffer would overflow (nothing is taken).
    virtual int input(const char* data, unsigned length) = 0;
    /// As input, for one whole frame: a frame still incomplete ahead of it never completes.
    virtual int inputFrame(const char* data, unsigned length) { return input(data, length); }
    /// At most *length bytes of PCM; *length = the bytes written. On 0, out's bits, rate and channels are set. The
    /// block stays current until consume: a second decode without consume gives it again.
    virtual int decode(DecodedAudio* out, char* pcm, unsigned* length) = 0;
    /// Drops the current block's input.
    virtual void consume() = 0;
    /// Drops all buffered input and restarts the codec.
    virtual void reset() = 0;
    /// The most bytes the input buffer holds: a longer chunk can never be taken.
    virtual unsigned capacity() const = 0;
    /// The current block has been handed to the client. The mark belongs to the block: it goes when the block goes
    /// (consume, reset, or the decoder losing it), so a block that is decoded again is still reported once.
    virtual bool reported() const = 0;
    virtual void markReported() = 0;
    /// The only way an owner disposes of a decoder.
    void destroy() { delete this; }
};

struct AudioDecoderDestroyer
{
    void operator()(AudioStreamDecoder* decoder) const { decoder->destroy(); }
};

using AudioDecoderPtr = std::unique_ptr<AudioStreamDecoder, AudioDecoderDestroyer>;
