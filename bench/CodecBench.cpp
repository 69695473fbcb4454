// Decoding speed of our codec libraries beside a bare libavcodec loop over the same stream, in one process.
//
//   codec_bench.exe [--seconds N]

#include "bench/Bench.h"
#include "codecs/MPEG2_Dec/Mpeg2Dec.h"
#include "codecs/hi_h264dec/HiH264Dec.h"
#include "codecs/hi_h264dec_w/Hi264Dec.h"
#include "tests/support/Host.h"

// C linkage, since libavcodec exports plain C names; declared as C++ they would not link.
extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{

using test::Bytes;
using test::Export;

/// Pieces in which a stream reaches a decoder, as a driver's frames would.
constexpr size_t kPiece = 16384;

/// libavcodec on one thread, with its parser cutting the stream: what our libraries wrap, without them.
size_t BareLoop(AVCodecID id, const Bytes& stream)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Race reads the clock of the calling thread only, so decoding on worker threads would go
    // uncounted.
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0)
        throw std::runtime_error{"libavcodec does not open"};
    AVCodecParserContext* parser = av_parser_init(id);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t pictures = 0;
    // Pictures are taken after every packet until none is ready, so that the decoder has room for
    // the next one. A packet may yield none.
    const auto send = [&](AVPacket* unit) {
        avcodec_send_packet(context, unit);
        while (avcodec_receive_frame(context, frame) == 0)
            ++pictures;
    };
    // Spare bytes after the piece, because libavcodec's parsers may read beyond the end of their
    // input.
    Bytes padded(kPiece + AV_INPUT_BUFFER_PADDING_SIZE);
    for (size_t offset = 0; offset < stream.size(); offset += kPiece)
    {
        const size_t size = std::min(kPiece, stream.size() - offset);
        std::memcpy(padded.data(), stream.data() + offset, size);
        // The parser says how many bytes it took, and keeps a unit that is cut off at the end of a
        // piece until the rest arrives. A stream of 40,000 bytes comes as 16384, 16384 and 7232.
        for (const uint8_t* data = padded.data(); data < padded.data() + size;)
        {
            uint8_t* unit = nullptr;
            int unitSize = 0;
            data += av_parser_parse2(parser, context, &unit, &unitSize, data,
                                     static_cast<int>(padded.data() + size - data), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (unitSize > 0)
            {
                packet->data = unit;
                packet->size = unitSize;
                send(packet);
            }
        }
    }
    uint8_t* unit = nullptr;
    int unitSize = 0;
    // Empty input marks the end of the stream: the parser may still hold the last unit, waiting
    // for the start of another to show it complete.
    av_parser_parse2(parser, context, &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (unitSize > 0)
    {
        packet->data = unit;
        packet->size = unitSize;
        send(packet);
    }
    // A null packet starts draining, which brings out the pictures that the decoder still holds
    // back.
    send(nullptr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return pictures;
}

size_t WideH264(const Bytes& stream)
{
    // The statics load the library and look up its functions on the first call only; the decoder
    // is made anew for each pass, as in BareLoop.
    static const win::Library library = test::Load("hi_h264dec_w.dll");
    static const auto create = Export<decltype(&Hi264DecCreate)>(library, "Hi264DecCreate");
    static const auto decode = Export<decltype(&Hi264DecFrame)>(library, "Hi264DecFrame");
    static const auto destroy = Export<decltype(&Hi264DecDestroy)>(library, "Hi264DecDestroy");
    const Hi264DecAttributes attributes{kHi264OutputPlanar420, kHi264StreamByteStream, 45, 36, 2, 1, nullptr, 0};
    Hi264DecHandle decoder = create(&attributes);
    if (!decoder)
        throw std::runtime_error{"no H.264 decoder"};
    size_t pictures = 0;
    // Gives the data once, then calls again without any for as long as a picture comes back. The
    // flags are repeated, so the end-of-stream call empties the decoder the same way.
    const auto drain = [&](const uint8_t* data, size_t size, uint32_t flags) {
        Hi264DecPicture picture{};
        for (int result = decode(decoder, data, static_cast<uint32_t>(size), 0, &picture, flags);
             result == HI264_PICTURE; result = decode(decoder, nullptr, 0, 0, &picture, flags))
            ++pictures;
    };
    for (size_t offset = 0; offset < stream.size(); offset += kPiece)
        drain(stream.data() + offset, std::min(kPiece, stream.size() - offset), HI264_FLAG_NONE);
    drain(nullptr, 0, HI264_FLAG_END_OF_STREAM);
    destroy(decoder);
    return pictures;
}

size_t UnitH264(const Bytes& stream)
{
    static const win::Library library = test::Load("hi_h264dec.dll");
    static const auto create = Export<decltype(&HI_H264DEC_Create)>(library, "HI_H264DEC_Create");
    static const auto release = Export<decltype(&HI_H264DEC_Release)>(library, "HI_H264DEC_Release");
    static const auto load = Export<decltype(&HI_BITSTREAM_load_AU)>(library, "HI_BITSTREAM_load_AU");
    static const auto decode = Export<decltype(&HI_H264DEC_DecodeAu)>(library, "HI_H264DEC_DecodeAu");
    const H264DecAttr attributes{0, 1, 0};
    HI_H264DEC_HANDLE decoder = create(&attributes);
    if (!decoder)
        throw std::runtime_error{"no H.264 decoder"};
    // A start code after the stream lets the loader complete its last access unit.
    Bytes input = stream;
    input.insert(input.end(), {0, 0, 0, 1, 0x09, 0xF0});
    Bytes unit(HI_H264_AU_BUFFER_SIZE);
    H264Bitstream bits{input.data(), input.data(), input.data(), unit.data(), 0, 0};
    size_t pictures = 0;
    for (size_t offset = 0; offset < input.size(); offset += kPiece)
    {
        // Only the end moves on: the whole input lies in one block, so a unit that spans two
        // pieces stays contiguous. `input` must not grow from here on, because `bits` points into
        // it.
        bits.end = input.data() + std::min(input.size(), offset + kPiece);
        // Loads until the piece is used up. An invalid result leaves only this inner loop, and the
        // next piece is tried; other results but OK are passed over.
        for (int32_t result; (result = load(&bits)) != HI_H264_LOAD_NEED_MORE && result != HI_H264_LOAD_INVALID;)
        {
            if (result != HI_H264_LOAD_OK)
                continue;
            H264DecPicture picture{};
            decode(decoder, unit.data(), bits.unitLength, &picture);
            pictures += picture.ready ? 1 : 0;
        }
    }
    release(decoder);
    return pictures;
}

size_t Mpeg2(const Bytes& stream)
{
    static const win::Library library = test::Load("MPEG2_Dec.dll");
    static const auto create = Export<decltype(&mpeg2_dec_create)>(library, "mpeg2_dec_create");
    static const auto input = Export<decltype(&mpeg2_dec_input)>(library, "mpeg2_dec_input");
    static const auto frame = Export<decltype(&mpeg2_dec_frame)>(library, "mpeg2_dec_frame");
    static const auto destroy = Export<decltype(&mpeg2_dec_destroy)>(library, "mpeg2_dec_destroy");
    Mpeg2DecHandle decoder = create();
    if (!decoder)
        throw std::runtime_error{"no MPEG-2 decoder"};
    size_t pictures = 0;
    // A sequence end code completes the last picture.
    Bytes whole = stream;
    whole.insert(whole.end(), {0, 0, 1, 0xB7});
    for (size_t offset = 0; offset < whole.size(); offset += kPiece)
    {
        input(decoder, whole.data() + offset, static_cast<int>(std::min(kPiece, whole.size() - offset)));
        // A piece may complete no picture or several; those that are ready are taken before more
        // goes in.
        for (Mpeg2DecPicture picture{}; frame(decoder, &picture) == MPEG2DEC_OK;)
            ++pictures;
    }
    destroy(decoder);
    return pictures;
}

/// Pictures a second of processor time, of the faster of several turns: both loops decode on this one thread. A
/// turn decodes the stream over and over for a second, since a thread's time may be counted in steps of 10 ms.
struct Rate
{
    double best = 0;
    // Of the last pass alone, not the total, so that Race can compare it with the other decoder's.
    size_t pictures = 0;

    void Time(const std::function<size_t()>& pass)
    {
        const double start = bench::ThreadSeconds();
        size_t total = 0;
        double used = 0;
        // Whole passes only, until a second is used: at 250 pictures and 0.4 s a pass, three
        // passes give 750 / 1.2 = 625 a second.
        do
        {
            pictures = pass();
            total += pictures;
        } while ((used = bench::ThreadSeconds() - start) < 1);
        best = std::max(best, double(total) / used);
    }
};

// `seconds` is wall time, checked between rounds, and must be positive or nothing is timed. A
// round once begun is finished, so a race can overrun by about two turns.
void Race(const std::string& what, const Bytes& stream, const std::function<size_t(const Bytes&)>& ours, AVCodecID bare,
          double seconds)
{
    Rate our, theirs;
    // Taking turns spreads whatever else the machine does over both.
    for (const double end = bench::Now() + seconds; bench::Now() < end;)
    {
        our.Time([&] { return ours(stream); });
        theirs.Time([&] { return BareLoop(bare, stream); });
    }
    // The rates compare like with like only if both decode the same pictures; a difference is
    // reported but does not stop the comparison.
    if (our.pictures != theirs.pictures)
        bench::Note(what, "gave " + std::to_string(our.pictures) + " pictures, the bare loop " +
                              std::to_string(theirs.pictures));
    bench::Compare(what, our.best, theirs.best, "pictures/s", 0.9);
}

} // namespace

int main(int argc, char** argv)
{
    // Three races share the budget: the default 20 s gives each about 6.7. A missed goal shows in
    // the printed line only; the exit code stays 0.
    const double seconds = bench::Budget(argc, argv, 20) / 3;
    const Bytes h264 = test::ReadMedia("bench-720x576.h264");
    const Bytes mpeg2 = test::ReadMedia("bench-720x576.m2v");
    Race("H.264 720x576, hi_h264dec_w", h264, WideH264, AV_CODEC_ID_H264, seconds);
    Race("H.264 720x576, hi_h264dec", h264, UnitH264, AV_CODEC_ID_H264, seconds);
    Race("MPEG-2 720x576, MPEG2_Dec", mpeg2, Mpeg2, AV_CODEC_ID_MPEG2VIDEO, seconds);
    return 0;
}
