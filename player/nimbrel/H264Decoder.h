#pragma once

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
    int32_t deinterlacerReady = 0;    ///< a joiner was asked for since the last open or change of geometry
    int32_t firstFieldJoined = 0;     ///< the field buffer holds a first field of the joiner's geometry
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
    /// in arrival order, out of their pool, until they are decoded. At most kPendingLimit blocks wait: when that many
    /// do, the pictures still waiting in the library are dropped first.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

    static constexpr size_t kPendingLimit = 4;

private:
    int DecodeBlock(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out);

    H264Wrapper* m_wrapper = nullptr;
    std::deque<tarn::shared_ptr<PooledBuffer>> m_pending;
};
