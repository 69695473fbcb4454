#pragma once

#include "player/nimbrel/CodecFraming.h"
#include "player/nimbrel/CodecLibraries.h"
#include "player/nimbrel/VideoStreamDecoder.h"

#include <deque>
#include <vector>

/// The H.264 decoder's record: the library's decoder, and the joiner that weaves two fields into one frame.
struct H264Wrapper
{
    Hi264DecHandle decoder = nullptr;
    Hi264DecAttributes attributes{};
    Hi264DecPicture picture{};
    int32_t open = 0;
    HiFramePlanes fieldPlanes{}; ///< into the field buffer: Y at 0, Cr at 414720, Cb at 518400
    HiDeinterlaceAttributes deinterlaceAttributes{};
    HiDeinterlaceHandle deinterlacer = nullptr;
    int32_t deinterlacerReady = 0;
    std::vector<uint8_t> fieldBuffer; ///< one 720 x 576 frame at 2 bytes a pixel
};

/// NULL when out of memory.
H264Wrapper* H264WrapperCreate();
void H264WrapperDestroy(H264Wrapper* wrapper);
/// A fresh library decoder for at most 720 x 576, the joiner released. -1 when the library gives none.
int H264WrapperOpen(H264Wrapper* wrapper);
int H264WrapperClose(H264Wrapper* wrapper);
/// One picture at most from these bytes (none: NULL, 0) and what the decoder holds; -2 when it holds none.
int H264WrapperDecode(H264Wrapper* wrapper, const uint8_t* data, int length, DecodedFrame* out);

/// H.264 through hi_h264dec_w, fields of pictures wider than 352 joined through DllDeinterlace.
class H264Decoder final : public VideoStreamDecoder
{
public:
    /// Throws LibraryMissing.
    H264Decoder();
    ~H264Decoder() override;

    int decode(const uint8_t* data, int length, DecodedFrame* out) override;
    int next(DecodedFrame* out) override;
    /// Decodes a block only when no earlier picture is waiting, so every call gives at most one picture; blocks wait
    /// in arrival order, out of their pool, until they are decoded.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

private:
    int DecodeBlock(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out);

    H264Wrapper* m_wrapper = nullptr;
    std::deque<tarn::shared_ptr<PooledBuffer>> m_pending;
};

/// MPEG-2 through MPEG2_Dec. It takes input only when the pictures of the previous input have been drained.
class Mpeg2Decoder final : public VideoStreamDecoder
{
public:
    /// Throws LibraryMissing or std::runtime_error.
    Mpeg2Decoder();
    ~Mpeg2Decoder() override;

    int decode(const uint8_t* data, int length, DecodedFrame* out) override;
    int next(DecodedFrame* out) override;
    /// The first picture of the frame; the others it holds are dropped, and the decoder is ready for more.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxHeight = 576;

private:
    /// `next` without the restart on a failure.
    int Take(DecodedFrame* out);
    void KeepPicture(DecodedFrame* picture);

    Mpeg2DecHandle m_handle = nullptr;
    bool m_ready = false;
    std::vector<uint8_t> m_kept; ///< a picture that must outlive a restart of the library's decoder
};

/// Video coded by VideoCodec in codec frames; in a byte stream behind transport packet headers.
class PacketVideoDecoder final : public VideoStreamDecoder
{
public:
    /// Throws LibraryMissing.
    explicit PacketVideoDecoder(bool packetMode);
    ~PacketVideoDecoder() override = default;

    /// A chunk that begins a key frame resets the decoder first. -1, keeping nothing, for a chunk that does not fit.
    int decode(const uint8_t* data, int length, DecodedFrame* out) override;
    int next(DecodedFrame* out) override;
    /// One codec frame without packet headers in the block.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

    static constexpr int kOutputSize = 0x200000;
    static Quendor::ALGORITHM AlgorithmOf(uint8_t code);
    static Quendor::FRAME_TYPE FrameTypeOf(uint8_t code);

private:
    /// The first picture after construction or a reset is swallowed with `swallowed`.
    int DecodeFrame(const framing::CodecFrame& frame, DecodedFrame* out, int swallowed);

    lib::VideoCodec m_codec;
    bool m_packetMode;
    framing::VideoPacketStream m_stream;
    bool m_pictureSeen = false;
    std::vector<uint8_t> m_output; ///< allocated at the first decode
};
