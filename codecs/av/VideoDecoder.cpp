/*
 * Wraps a libavcodec video decoder and its parser, and passes each decoded 4:2:0 picture to a
 * callback. Feed takes a stream cut anywhere and lets the parser rebuild the coded units, while
 * Decode takes a whole unit and skips the parser. Both end in Send, which submits a packet and has
 * Receive collect the pictures. Drain delivers what the parser and the codec still hold, whereas
 * Reset discards it.
 */
#include "codecs/av/VideoDecoder.h"

#include "codecs/av/Context.h"

#include <cstring>

namespace av
{

struct VideoDecoder::State
{
    Codec codec;
    int threads;
    bool lowDelay;
    ContextPointer context;
    ParserPointer parser;
    PacketPointer packet{av_packet_alloc()};
    FramePointer frame{av_frame_alloc()};
};

bool VideoDecoder::Open(State& state)
{
    state.context = OpenContext(state.codec, [&](AVCodecContext& context) {
        context.thread_count = state.threads;
        if (state.lowDelay)
            context.flags |= AV_CODEC_FLAG_LOW_DELAY;
    });
    state.parser.reset(av_parser_init(CodecId(state.codec)));
    // The parser is not required: without one, Feed passes its bytes to Decode as a whole unit.
    return state.context && state.packet && state.frame;
}

namespace
{

int64_t ToAv(int64_t time)
{
    return time == kNoTime ? AV_NOPTS_VALUE : time;
}

int64_t FromAv(int64_t time)
{
    return time == AV_NOPTS_VALUE ? kNoTime : time;
}

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Create(Codec codec, int threads, bool lowDelay)
{
    // Zero would let libavcodec choose the number of threads, so anything below 1 becomes 1.
    auto state =
        std::make_unique<State>(State{.codec = codec, .threads = threads > 0 ? threads : 1, .lowDelay = lowDelay});
    if (!Open(*state))
        return nullptr;
    return std::unique_ptr<VideoDecoder>{new VideoDecoder{std::move(state)}};
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : m_state{std::move(state)} {}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Feed(std::span<const uint8_t> bytes, int64_t time, const PictureSink& sink)
{
    if (!m_state->parser)
        return Decode(bytes, time, sink);
    bool ok = true;
    // Only the first picture that begins in these bytes takes their time.
    int64_t pts = ToAv(time);
    // Runs once even for an empty span; the parser takes a size of 0 as the end of the stream and
    // gives up the unit it holds.
    do
    {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(m_state->parser.get(), m_state->context.get(), &unit, &unitSize, bytes.data(),
                                          static_cast<int>(bytes.size()), pts, AV_NOPTS_VALUE, 0);
        if (used < 0)
            return false;
        // If the parser used 300 of 1000 bytes, the other 700 go round again.
        bytes = bytes.subspan(static_cast<size_t>(used));
        if (unitSize > 0)
        {
            // Send stands before the && so that one failed unit does not keep later ones from
            // being sent.
            ok = Send(unit, static_cast<size_t>(unitSize), FromAv(m_state->parser->pts), sink) && ok;
            pts = AV_NOPTS_VALUE;
        }
    } while (!bytes.empty());
    return ok;
}

bool VideoDecoder::Decode(std::span<const uint8_t> unit, int64_t time, const PictureSink& sink)
{
    // An empty unit counts as success and sends nothing.
    return unit.empty() || Send(unit.data(), unit.size(), time, sink);
}

void VideoDecoder::Drain(const PictureSink& sink)
{
    if (m_state->parser)
    {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        // No data means the end of the stream, so the parser releases the last unit, which it held
        // while waiting for the next start. It must reach the codec before the null packet below.
        av_parser_parse2(m_state->parser.get(), m_state->context.get(), &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        if (unitSize > 0)
            Send(unit, static_cast<size_t>(unitSize), FromAv(m_state->parser->pts), sink);
    }
    // A null packet starts draining: the codec gives out the pictures it held for reordering and
    // takes no more packets until it is flushed.
    avcodec_send_packet(m_state->context.get(), nullptr);
    Receive(sink);
    // Both take a further stream afresh.
    avcodec_flush_buffers(m_state->context.get());
    if (m_state->parser)
        m_state->parser.reset(av_parser_init(CodecId(m_state->codec)));
}

void VideoDecoder::Reset()
{
    // Replacing the parser drops the unfinished unit inside it, and the flush drops the codec's
    // reference and delayed pictures. None of them reaches a sink.
    m_state->parser.reset(av_parser_init(CodecId(m_state->codec)));
    avcodec_flush_buffers(m_state->context.get());
}

bool VideoDecoder::Send(const uint8_t* data, size_t size, int64_t time, const PictureSink& sink)
{
    AVPacket& packet = *m_state->packet;
    // libavcodec reads past the end of a packet, so every packet gets a padded copy.
    if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(&packet, static_cast<int>(size)) < 0)
        return false;
    std::memcpy(packet.data, data, size);
    packet.pts = ToAv(time);
    const int result = avcodec_send_packet(m_state->context.get(), &packet);
    av_packet_unref(&packet);
    // Collecting after each packet, even a refused one, keeps unread pictures from blocking the
    // next send.
    Receive(sink);
    return result >= 0;
}

void VideoDecoder::Receive(const PictureSink& sink)
{
    AVFrame& frame = *m_state->frame;
    while (avcodec_receive_frame(m_state->context.get(), &frame) >= 0)
    {
        // Both formats have the same planes; the J one marks full-range samples. Pictures in other
        // formats are counted and skipped.
        if (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P)
        {
            const Picture picture{.width = frame.width,
                                  .height = frame.height,
                                  .planes = {frame.data[0], frame.data[1], frame.data[2]},
                                  .strides = {frame.linesize[0], frame.linesize[1], frame.linesize[2]},
                                  .time = FromAv(frame.pts),
                                  .keyFrame = frame.key_frame != 0,
                                  .interlaced = frame.interlaced_frame != 0,
                                  .topFieldFirst = frame.top_field_first != 0,
                                  .frame = &frame};
            sink(picture);
        }
        else
        {
            ++m_unsupported;
        }
        // Ends our hold on the buffers. A sink that needs the picture longer must copy it or take
        // its own reference, as PictureQueue does.
        av_frame_unref(&frame);
    }
}

} // namespace av
