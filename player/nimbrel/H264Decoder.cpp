#include "player/nimbrel/H264Decoder.h"

#include "player/nimbrel/DecoderPictures.h"

#include <new>
#include <utility>

namespace
{

constexpr size_t kFieldBufferSize = 720 * 576 * 2;
constexpr size_t kFieldCrOffset = 414720;
constexpr size_t kFieldCbOffset = 518400;
/// Pictures of this width or less come out field by field, unjoined.
constexpr uint32_t kJoinAboveWidth = 352;

/// The frame that two fields of this geometry make fits the field buffer: luma ahead of Cr, Cr ahead of Cb.
bool JoinedFrameFits(const HiDeinterlaceAttributes& geometry)
{
    const uint64_t luma = uint64_t{geometry.targetStrideY} * geometry.fieldHeight * 2;
    const uint64_t chroma = uint64_t{geometry.targetStrideUV} * geometry.fieldHeight;
    return luma <= kFieldCrOffset && chroma <= kFieldCbOffset - kFieldCrOffset &&
           chroma <= kFieldBufferSize - kFieldCbOffset;
}

bool SameGeometry(const HiDeinterlaceAttributes& a, const HiDeinterlaceAttributes& b)
{
    return a.width == b.width && a.fieldHeight == b.fieldHeight && a.sourceStrideY == b.sourceStrideY &&
           a.sourceStrideUV == b.sourceStrideUV && a.targetStrideY == b.targetStrideY &&
           a.targetStrideUV == b.targetStrideUV;
}

void ReleaseJoiner(H264Wrapper* wrapper)
{
    if (wrapper->deinterlacerReady)
        lib::HI_ReleaseDeinterlace(wrapper->deinterlacer);
    wrapper->deinterlacer = nullptr;
    wrapper->deinterlacerReady = 0;
    wrapper->firstFieldJoined = 0;
}

/// A joiner for fields of this geometry: the one there is, or a new one when the stream's size or strides changed,
/// so that every field is copied by its own geometry. False when the library makes none for it.
bool JoinerFor(H264Wrapper* wrapper, const HiDeinterlaceAttributes& geometry)
{
    if (wrapper->deinterlacerReady && !SameGeometry(wrapper->deinterlaceAttributes, geometry))
        ReleaseJoiner(wrapper);
    if (!wrapper->deinterlacerReady)
    {
        wrapper->deinterlaceAttributes = geometry;
        lib::HI_InitDeinterlace(&wrapper->deinterlacer, geometry);
        wrapper->deinterlacerReady = 1;
    }
    return wrapper->deinterlacer != nullptr;
}

} // namespace

H264Wrapper* H264WrapperCreate()
{
    auto* const wrapper = new (std::nothrow) H264Wrapper;
    if (!wrapper)
        return nullptr;
    try
    {
        wrapper->fieldBuffer.resize(kFieldBufferSize);
    }
    catch (const std::bad_alloc&)
    {
        delete wrapper;
        return nullptr;
    }
    uint8_t* const buffer = wrapper->fieldBuffer.data();
    wrapper->fieldPlanes = {buffer, buffer + kFieldCbOffset, buffer + kFieldCrOffset};
    return wrapper;
}

void H264WrapperDestroy(H264Wrapper* wrapper)
{
    if (!wrapper)
        return;
    H264WrapperClose(wrapper);
    delete wrapper;
}

int H264WrapperOpen(H264Wrapper* wrapper)
{
    if (!wrapper)
        return -1;
    if (wrapper->open)
        H264WrapperClose(wrapper);
    // Planar 4:2:0 from a byte stream, at most 720 x 576 (45 x 36 macroblocks), 2 reference pictures, work mode 1.
    wrapper->attributes = {kHi264OutputPlanar420, kHi264StreamByteStream, 45, 36, 2, 1, nullptr, 0};
    wrapper->decoder = lib::Hi264DecCreate(&wrapper->attributes);
    if (!wrapper->decoder)
        return -1;
    wrapper->open = 1;
    return 0;
}

int H264WrapperClose(H264Wrapper* wrapper)
{
    if (!wrapper)
        return -1;
    ReleaseJoiner(wrapper);
    if (wrapper->decoder)
    {
        lib::Hi264DecDestroy(wrapper->decoder);
        wrapper->decoder = nullptr;
    }
    wrapper->open = 0;
    return 0;
}

int H264WrapperDecode(H264Wrapper* wrapper, const uint8_t* data, int length, DecodedFrame* out)
{
    // Without a library decoder there is nothing to call.
    if (!wrapper || !wrapper->open || length < 0)
        return -1;
    Hi264DecPicture& picture = wrapper->picture;
    for (;;)
    {
        const int result =
            lib::Hi264DecFrame(wrapper->decoder, data, static_cast<uint32_t>(length), 0, &picture, HI264_FLAG_NONE);
        data = nullptr;
        length = 0;
        if (result == HI264_NEED_DATA)
            return kVideoNeedMore;
        if (result < 0)
            return kVideoError; // a refusal would be the same answer however often it was asked
        if (result != HI264_PICTURE)
            continue;

        out->format = kFormatPlanar;
        const HiDeinterlaceAttributes geometry{picture.width,    picture.height, picture.strideY,
                                               picture.strideUV, picture.width,  picture.width / 2};
        if (picture.fieldFlag == HI264_FRAME || picture.width <= kJoinAboveWidth || !JoinedFrameFits(geometry) ||
            !JoinerFor(wrapper, geometry))
        {
            // A frame, a narrow picture's field, or a field that cannot be joined comes out by itself.
            out->width = static_cast<int32_t>(picture.width);
            out->height = static_cast<int32_t>(picture.height);
            out->interlace = 0;
            SetPlanes(out, picture.planeY, picture.planeU, picture.planeV, static_cast<int32_t>(picture.strideY),
                      static_cast<int32_t>(picture.strideUV));
            return kVideoPicture;
        }
        if (lib::HI_Deinterlace(wrapper->deinterlacer, wrapper->fieldPlanes, picture.planeY, picture.planeU,
                                picture.planeV, static_cast<int>(picture.fieldFlag)) != HI_OK)
            continue;
        if (picture.fieldFlag != HI264_SECOND_FIELD)
        {
            wrapper->firstFieldJoined = 1;
            continue;
        }
        // A second field without its first would give a frame half of another picture.
        if (!std::exchange(wrapper->firstFieldJoined, 0))
            continue;
        out->width = static_cast<int32_t>(geometry.width);
        out->height = static_cast<int32_t>(geometry.fieldHeight * 2);
        out->interlace = 0;
        SetPlanes(out, wrapper->fieldPlanes.planeY, wrapper->fieldPlanes.planeU, wrapper->fieldPlanes.planeV,
                  static_cast<int32_t>(geometry.targetStrideY), static_cast<int32_t>(geometry.targetStrideUV));
        return kVideoPicture;
    }
}

H264Decoder::H264Decoder()
{
    lib::RequireH264();
    HiVersion version{};
    lib::HI_GetVersion(&version);
    m_wrapper = H264WrapperCreate();
    if (m_wrapper)
        H264WrapperOpen(m_wrapper);
}

H264Decoder::~H264Decoder()
{
    H264WrapperDestroy(m_wrapper);
}

int H264Decoder::decode(const uint8_t* data, int length, DecodedFrame* out)
{
    return H264WrapperDecode(m_wrapper, data, length, out);
}

int H264Decoder::next(DecodedFrame* out)
{
    return H264WrapperDecode(m_wrapper, nullptr, 0, out);
}

int H264Decoder::DecodeBlock(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    const ByteSpan bytes = BlockBytes(block);
    return decode(bytes.data(), static_cast<int>(bytes.size()), out);
}

int H264Decoder::decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    // Records that carry more than one access unit leave pictures waiting faster than one a call takes them out.
    // Once the bound of blocks wait, the waiting pictures are dropped so that decoding catches up; no block is
    // skipped, since the pictures after it would be decoded from references that are missing.
    if (m_pending.size() >= kPendingLimit)
    {
        DecodedFrame dropped{};
        while (next(&dropped) == kVideoPicture)
        {
        }
    }
    if (next(out) == kVideoPicture)
    {
        m_pending.push_back(block);
        return kVideoPicture;
    }
    while (!m_pending.empty())
    {
        const tarn::shared_ptr<PooledBuffer> oldest = m_pending.front();
        m_pending.pop_front();
        const int result = DecodeBlock(oldest, out);
        if (result == kVideoPicture)
        {
            m_pending.push_back(block);
            return kVideoPicture;
        }
        if (result != kVideoNeedMore)
            reset();
    }
    return DecodeBlock(block, out);
}

void H264Decoder::reset()
{
    H264WrapperOpen(m_wrapper);
    m_pending.clear();
}
