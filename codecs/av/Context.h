#pragma once

// Owners of libavcodec's objects, for the decoders' sources only.

#include "codecs/av/Codec.h"

extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <memory>

namespace av
{

struct ContextDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

struct ParserDeleter
{
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using ContextPointer = std::unique_ptr<AVCodecContext, ContextDeleter>;
using ParserPointer = std::unique_ptr<AVCodecParserContext, ParserDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;

AVCodecID CodecId(Codec codec);

/// An open decoder context, configured by `configure` before it opens; null when libavcodec cannot give one.
ContextPointer OpenContext(Codec codec, const std::function<void(AVCodecContext&)>& configure);

} // namespace av
