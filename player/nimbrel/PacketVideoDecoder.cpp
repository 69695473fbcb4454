/*
 * Turns framed coded video into planar YV12 pictures. Stream input is gathered in the assembly of
 * `m_stream`, from which `next` takes one frame per call; `decode_record` bypasses the assembly
 * and reads a frame straight from its block. Both paths end in `DecodeFrame` and share its codec
 * state and output buffer. The plane pointers of a picture lie in that buffer, so the next decode
 * overwrites what they point to.
 */
#include "player/nimbrel/PacketVideoDecoder.h"

#include "player/nimbrel/DecoderPictures.h"
#include "win/Win32.h"

#include <cstdio>

PacketVideoDecoder::PacketVideoDecoder(bool packetMode) : m_packetMode{packetMode} {}

Quendor::ALGORITHM PacketVideoDecoder::AlgorithmOf(uint8_t code)
{
    // Codes 2 and 3 swap places on the way to the library's numbers; 0 and unknown codes give 0.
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
    // Codes 0, 1 and 2 become 1, 2 and 3.
    return code <= 2 ? static_cast<Quendor::FRAME_TYPE>(code + 1) : Quendor::FRAME_TYPE_UNKNOWN;
}

int PacketVideoDecoder::decode(const uint8_t* data, int length, DecodedFrame* out)
{
    if (length < 0 || (!data && length > 0))
        return kVideoError;
    const ByteSpan chunk{data, static_cast<size_t>(length)};
    // The key frame's reset comes first: it empties the assembly that a stalled frame may have filled.
    if (m_packetMode && framing::VideoPacketStream::StartsKeyFrame(chunk))
        reset();
    bool taken = true;
    if (m_packetMode)
    {
        // The callback only traces a gap in the packet numbers; whether the chunk was taken is
        // told by the return value.
        taken = m_stream.Input(chunk, [](uint32_t last, uint32_t received) {
            char text[128];
            std::snprintf(text, sizeof text, "Nimbrel: Tovik decoder lost pkt(%d,%d)!\r\n", static_cast<int>(last),
                          static_cast<int>(received));
            OutputDebugStringA(text);
        });
    }
    else if (m_stream.Frames().Held() + chunk.size() > m_stream.Frames().Capacity())
    {
        // Without packet headers a chunk is appended whole or not at all. One that does not fit is
        // dropped together with all the bytes held so far.
        m_stream.Frames().Clear();
        taken = false;
    }
    else
        m_stream.Frames().Append(chunk);
    // A refused chunk has ended the frame that could not complete; the next one starts afresh.
    return taken ? next(out) : kVideoError;
}

int PacketVideoDecoder::next(DecodedFrame* out)
{
    framing::Assembly& frames = m_stream.Frames();
    const auto frame = frames.FindFrame(framing::kMediaVideo);
    if (!frame)
        return kVideoNeedMore;
    // The payload is a view of the assembly's bytes, so the frame is dropped only after decoding.
    // It is dropped on failure too; otherwise the same bad frame would be found again on each
    // call.
    const int result = DecodeFrame(*frame, out, kVideoNeedMore);
    frames.DropFront(frame->size());
    return result;
}

int PacketVideoDecoder::decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    const ByteSpan bytes = BlockBytes(block);
    const auto header = framing::ReadFrameHeader(bytes);
    // The size test comes first so that the subtraction cannot wrap. A block with a header alone
    // is refused, while bytes after the payload are ignored.
    if (bytes.size() <= framing::kFrameHeaderSize || !header || header->mediaKind != framing::kMediaVideo ||
        bytes.size() - framing::kFrameHeaderSize < header->payloadLength)
        return kVideoError;
    const framing::CodecFrame frame{*header, bytes.subspan(framing::kFrameHeaderSize, header->payloadLength)};
    return DecodeFrame(frame, out, kVideoError);
}

int PacketVideoDecoder::DecodeFrame(const framing::CodecFrame& frame, DecodedFrame* out, int swallowed)
{
    const Quendor::ALGORITHM algorithm = AlgorithmOf(frame.header.algorithm);
    // The codec is set up again only when the algorithm changes, since later frames may build on
    // the state that earlier ones left.
    if (algorithm != m_codec.getAlgorithm())
        m_codec.init(algorithm);
    // The buffer holds 2,097,152 bytes. A 720 × 576 picture takes 622,080 at 1.5 bytes per pixel
    // and fits; 1920 × 1080 would take 3,110,400 and is refused before the codec writes anything.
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
    const Quendor::Yv12Layout layout = Quendor::LayoutOfYv12(info.width, info.height);
    if (result != Quendor::RESULT_OK || info.format != Quendor::OUTPUT_FORMAT_YV12 || info.width <= 0 ||
        info.height <= 0 || layout.Size() > kOutputSize)
        return kVideoError;
    // Only a picture that passed the checks counts as the first; frames that failed before it do
    // not use up the swallowing.
    if (!m_pictureSeen)
    {
        m_pictureSeen = true;
        return swallowed;
    }
    out->format = kFormatPlanar;
    out->width = info.width;
    out->height = info.height;
    // Both limits must be reached: 704 × 576 gives 2, 704 × 480 gives 0.
    out->interlace = info.width >= 704 && info.height >= 576 ? 2 : 0;
    out->stamp[0] = out->stamp[1] = 0;
    out->kind = frame.header.frameType == 0 ? 1 : 2;
    const uint8_t* const y = m_output.data();
    SetPlanes(out, y, y + layout.CbOffset(), y + layout.CrOffset(), info.width, layout.chromaWidth);
    return kVideoPicture;
}

// `decode` also comes here for each packet chunk that begins a key frame, so the swallowing of the
// first picture starts over there. The output buffer is kept for reuse.
void PacketVideoDecoder::reset()
{
    m_stream.Reset();
    m_pictureSeen = false;
    m_codec.reset();
}
