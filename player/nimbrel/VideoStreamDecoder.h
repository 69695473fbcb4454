#pragma once

// The player's video decoders: compressed video in, planar 4:2:0 pictures out. A decoder belongs to one thread: the
// stream decode thread (byte stream: decode and next) or the frame player (whole frames: decode_record). A picture
// points into buffers of the decoder or its library and is valid only until the next call on that decoder.

#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/Nimbrel.h"

#include <memory>

enum VideoDecodeResult : int
{
    kVideoPicture = 0, ///< a picture was written to out
    kVideoError = -1,
    kVideoNeedMore = -2, ///< more input is needed
};

class VideoStreamDecoder
{
public:
    virtual ~VideoStreamDecoder() = default;

    /// Takes a chunk of the byte stream and gives at most one picture.
    virtual int decode(const uint8_t* data, int length, DecodedFrame* out) = 0;
    /// A further picture that the input so far still holds.
    virtual int next(DecodedFrame* out) = 0;
    /// Decodes the one whole frame in the block and gives at most one picture.
    virtual int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) = 0;
    /// Drops buffered input and restarts the codec.
    virtual void reset() = 0;
    /// The only way an owner disposes of a decoder.
    void destroy() { delete this; }
};

struct VideoDecoderDestroyer
{
    void operator()(VideoStreamDecoder* decoder) const { decoder->destroy(); }
};

using VideoDecoderPtr = std::unique_ptr<VideoStreamDecoder, VideoDecoderDestroyer>;

/// 2 MPEG-2, 10 H.264, 100 codec library (with packet headers); none for another type, or when the decoder cannot
/// be built (a codec library or a function of one that cannot be loaded, any failure of its start-up).
VideoStreamDecoder* CreateVideoStreamDecoder(int type);
