#include "player/nimbrel/VideoDecoders.h"

#include "win/FaultGuard.h"
#include "win/Win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{

constexpr size_t kFieldBufferSize = 720 * 576 * 2;
constexpr size_t kFieldCrOffset = 414720;
constexpr size_t kFieldCbOffset = 518400;
/// Pictures of this width or less come out field by field, unjoined.
constexpr uint32_t kJoinAboveWidth = 352;

ByteSpan BlockBytes(const tarn::shared_ptr<PooledBuffer>& block)
{
    if (!block.valid())
        return {};
    tarn::mem_block& bytes = block->block();
    return {bytes.data(), bytes.size()};
}

void SetPlanes(DecodedFrame* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t strideY,
               int32_t strideUV)
{
    // A picture's planes are lent read-only; the record's pointers are not const because a frame slot's are written.
    out->plane_y = const_cast<uint8_t*>(y);
    out->plane_u = const_cast<uint8_t*>(u);
    out->plane_v = const_cast<uint8_t*>(v);
    out->stride_y = strideY;
    out->stride_uv = strideUV;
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
    if (wrapper->deinterlacerReady)
    {
        lib::HI_ReleaseDeinterlace(wrapper->deinterlacer);
        wrapper->deinterlacer = nullptr;
        wrapper->deinterlacerReady = 0;
    }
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
        if (picture.fieldFlag == HI264_FRAME || picture.width <= kJoinAboveWidth)
        {
            out->width = static_cast<int32_t>(picture.width);
            out->height = static_cast<int32_t>(picture.height);
            out->interlace = 0;
            SetPlanes(out, picture.planeY, picture.planeU, picture.planeV, static_cast<int32_t>(picture.strideY),
                      static_cast<int32_t>(picture.strideUV));
            return kVideoPicture;
        }
        if (!wrapper->deinterlacerReady)
        {
            // The size of this first field serves until the next open.
            wrapper->deinterlaceAttributes = {picture.width,    picture.height, picture.strideY,
                                              picture.strideUV, picture.width,  picture.width / 2};
            lib::HI_InitDeinterlace(&wrapper->deinterlacer, wrapper->deinterlaceAttributes);
            wrapper->deinterlacerReady = 1;
        }
        lib::HI_Deinterlace(wrapper->deinterlacer, wrapper->fieldPlanes, picture.planeY, picture.planeU, picture.planeV,
                            static_cast<int>(picture.fieldFlag));
        if (picture.fieldFlag != HI264_SECOND_FIELD)
            continue;
        const HiDeinterlaceAttributes& joined = wrapper->deinterlaceAttributes;
        out->width = static_cast<int32_t>(joined.width);
        out->height = static_cast<int32_t>(joined.fieldHeight * 2);
        out->interlace = 0;
        SetPlanes(out, wrapper->fieldPlanes.planeY, wrapper->fieldPlanes.planeU, wrapper->fieldPlanes.planeV,
                  static_cast<int32_t>(joined.width), static_cast<int32_t>(joined.width / 2));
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

Mpeg2Decoder::Mpeg2Decoder()
{
    lib::RequireMpeg2();
    m_handle = lib::mpeg2_dec_create();
    if (!m_handle)
        throw std::runtime_error{"no MPEG-2 decoder"};
    lib::mpeg2_dec_init(m_handle);
    DecodedFrame scratch{};
    next(&scratch);
    m_ready = true;
}

Mpeg2Decoder::~Mpeg2Decoder()
{
    lib::mpeg2_dec_destroy(m_handle);
}

int Mpeg2Decoder::decode(const uint8_t* data, int length, DecodedFrame* out)
{
    if (!m_ready)
        return kVideoError;
    int accepted = -1;
    if (!win::FaultGuard([&] { accepted = lib::mpeg2_dec_input(m_handle, data, length); }))
    {
        reset();
        OutputDebugStringA("Nimbrel: MPEG2 Decoder exception!\r\n");
        return kVideoError;
    }
    if (accepted != MPEG2DEC_OK)
        return kVideoError;
    // Only a picture leaves input to drain: an error has restarted the decoder, which takes input again, so that one
    // bad picture cannot hold the stream for good.
    const int result = next(out);
    if (result == kVideoPicture)
        m_ready = false;
    return result;
}

int Mpeg2Decoder::next(DecodedFrame* out)
{
    const int result = Take(out);
    if (result == kVideoError)
        reset();
    return result;
}

int Mpeg2Decoder::Take(DecodedFrame* out)
{
    Mpeg2DecPicture picture{};
    for (;;)
    {
        int result = MPEG2DEC_FAILED;
        if (!win::FaultGuard([&] { result = lib::mpeg2_dec_frame(m_handle, &picture); }))
        {
            OutputDebugStringA("Nimbrel: MPEG2 Decoder exception!\r\n");
            result = MPEG2DEC_FAILED;
        }
        if (result == MPEG2DEC_AGAIN)
            continue;
        if (result == MPEG2DEC_NEED_INPUT)
        {
            m_ready = true;
            return kVideoNeedMore;
        }
        if (result != MPEG2DEC_OK)
            break;
        if (picture.width > kMaxWidth || picture.height > kMaxHeight)
            break;
        out->format = kFormatPlanar;
        out->width = static_cast<int32_t>(picture.width);
        out->height = static_cast<int32_t>(picture.height);
        out->interlace = picture.width >= kMaxWidth && picture.height >= kMaxHeight ? 2 : 0;
        out->stamp[0] = out->stamp[1] = 0;
        out->kind = picture.intra ? 1 : 2;
        SetPlanes(out, picture.planeY, picture.planeU, picture.planeV, static_cast<int32_t>(picture.strideY),
                  static_cast<int32_t>(picture.strideUV));
        return kVideoPicture;
    }
    return kVideoError;
}

int Mpeg2Decoder::decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    const ByteSpan bytes = BlockBytes(block);
    const int result = decode(bytes.data(), static_cast<int>(bytes.size()), out);
    if (result != kVideoPicture)
    {
        if (result != kVideoNeedMore)
            reset();
        return result;
    }
    DecodedFrame scratch{};
    int drained = kVideoPicture;
    while (drained == kVideoPicture)
        drained = Take(&scratch);
    // The library's pictures live until its next input or restart, so only a restart needs a copy of the first, made
    // before the restart.
    if (drained != kVideoNeedMore)
    {
        KeepPicture(out);
        reset();
    }
    return kVideoPicture;
}

void Mpeg2Decoder::KeepPicture(DecodedFrame* picture)
{
    const size_t lumaSize = static_cast<size_t>(picture->width) * picture->height;
    const size_t chromaWidth = picture->width / 2;
    const size_t chromaHeight = picture->height / 2;
    m_kept.resize(lumaSize + 2 * chromaWidth * chromaHeight);
    uint8_t* target = m_kept.data();
    const auto copyPlane = [&](uint8_t*& plane, size_t width, size_t height, int32_t stride) {
        const uint8_t* const source = plane;
        plane = target;
        for (size_t row = 0; row < height; ++row, target += width)
            std::memcpy(target, source + row * stride, width);
    };
    copyPlane(picture->plane_y, picture->width, picture->height, picture->stride_y);
    copyPlane(picture->plane_u, chromaWidth, chromaHeight, picture->stride_uv);
    copyPlane(picture->plane_v, chromaWidth, chromaHeight, picture->stride_uv);
    picture->stride_y = picture->width;
    picture->stride_uv = static_cast<int32_t>(chromaWidth);
}

void Mpeg2Decoder::reset()
{
    lib::mpeg2_dec_init(m_handle);
    m_ready = true;
}

PacketVideoDecoder::PacketVideoDecoder(bool packetMode) : m_packetMode{packetMode} {}

Quendor::ALGORITHM PacketVideoDecoder::AlgorithmOf(uint8_t code)
{
    switch (code)
    {
    case 1:
        return static_cast<Quendor::ALGORITHM>(1);
    case 2:
        return static_cast<Quendor::ALGORITHM>(3);
    case 3:
        return static_cast<Quendor::ALGORITHM>(2);
    default:
        return static_cast<Quendor::ALGORITHM>(0);
    }
}

Quendor::FRAME_TYPE PacketVideoDecoder::FrameTypeOf(uint8_t code)
{
    return code <= 2 ? static_cast<Quendor::FRAME_TYPE>(code + 1) : Quendor::FRAME_TYPE_UNKNOWN;
}

int PacketVideoDecoder::decode(const uint8_t* data, int length, DecodedFrame* out)
{
    if (length < 0 || (!data && length > 0))
        return kVideoError;
    const ByteSpan chunk{data, static_cast<size_t>(length)};
    if (m_stream.Frames().Held() + chunk.size() > framing::VideoPacketStream::kCapacity)
        return kVideoError;
    if (m_packetMode && framing::VideoPacketStream::StartsKeyFrame(chunk))
        reset();
    if (m_packetMode)
    {
        m_stream.Input(chunk, [](uint32_t last, uint32_t received) {
            char text[128];
            std::snprintf(text, sizeof text, "Nimbrel: Tovik decoder lost pkt(%d,%d)!\r\n", static_cast<int>(last),
                          static_cast<int>(received));
            OutputDebugStringA(text);
        });
    }
    else
        m_stream.Frames().Append(chunk);
    return next(out);
}

int PacketVideoDecoder::next(DecodedFrame* out)
{
    framing::Assembly& frames = m_stream.Frames();
    const auto frame = frames.FindFrame(framing::kMediaVideo);
    if (!frame)
        return kVideoNeedMore;
    const int result = DecodeFrame(*frame, out, kVideoNeedMore);
    frames.DropFront(frame->size());
    return result;
}

int PacketVideoDecoder::decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    const ByteSpan bytes = BlockBytes(block);
    const auto header = framing::ReadFrameHeader(bytes);
    if (bytes.size() <= framing::kFrameHeaderSize || !header || header->mediaKind != framing::kMediaVideo ||
        bytes.size() - framing::kFrameHeaderSize < header->payloadLength)
        return kVideoError;
    const framing::CodecFrame frame{*header, bytes.subspan(framing::kFrameHeaderSize, header->payloadLength)};
    return DecodeFrame(frame, out, kVideoError);
}

int PacketVideoDecoder::DecodeFrame(const framing::CodecFrame& frame, DecodedFrame* out, int swallowed)
{
    const Quendor::ALGORITHM algorithm = AlgorithmOf(frame.header.algorithm);
    if (algorithm != m_codec.getAlgorithm())
        m_codec.init(algorithm);
    const int size =
        m_codec.calculateDecodedFrameSize(frame.header.width, frame.header.height, Quendor::OUTPUT_FORMAT_YV12);
    if (size < 0 || size > kOutputSize)
        return kVideoError;
    if (m_output.empty())
        m_output.resize(kOutputSize);

    Quendor::ImageInfo in{frame.header.width, frame.header.height, 0, Quendor::OUTPUT_FORMAT_YV12};
    Quendor::ImageInfo info{};
    int produced = 0;
    const Quendor::RESULT result =
        m_codec.decode(FrameTypeOf(frame.header.frameType), &in, reinterpret_cast<const char*>(frame.payload.data()),
                       static_cast<int>(frame.payload.size()), &info, reinterpret_cast<char*>(m_output.data()),
                       kOutputSize, &produced);
    // The planes are placed by the returned size, so it must describe a picture that the buffer holds.
    const int64_t lumaSize = int64_t{info.width} * info.height;
    if (result != Quendor::RESULT_OK || info.format != Quendor::OUTPUT_FORMAT_YV12 || info.width <= 0 ||
        info.height <= 0 || lumaSize + lumaSize / 2 > kOutputSize)
        return kVideoError;
    if (!m_pictureSeen)
    {
        m_pictureSeen = true;
        return swallowed;
    }
    out->format = kFormatPlanar;
    out->width = info.width;
    out->height = info.height;
    out->interlace = info.width >= 704 && info.height >= 576 ? 2 : 0;
    out->stamp[0] = out->stamp[1] = 0;
    out->kind = frame.header.frameType == 0 ? 1 : 2;
    const uint8_t* const y = m_output.data();
    SetPlanes(out, y, y + lumaSize + lumaSize / 4, y + lumaSize, info.width, info.width / 2);
    return kVideoPicture;
}

void PacketVideoDecoder::reset()
{
    m_stream.Reset();
    m_pictureSeen = false;
    m_codec.reset();
}

namespace
{

VideoStreamDecoder* BuildVideoDecoder(int type)
{
    switch (type)
    {
    case NB_VIDEO_MPEG2:
        return new Mpeg2Decoder;
    case NB_VIDEO_H264:
        return new H264Decoder;
    case NB_VIDEO_CODEC_LIBRARY:
        return new PacketVideoDecoder{true};
    default:
        return nullptr;
    }
}

} // namespace

VideoStreamDecoder* CreateVideoStreamDecoder(int type)
{
    VideoStreamDecoder* decoder = nullptr;
    if (!win::FaultGuard([&] { decoder = BuildVideoDecoder(type); }))
        return nullptr;
    return decoder;
}
