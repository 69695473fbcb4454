/*
 * Maps the codec enum to libavcodec's ids and opens decoder contexts for the audio and video
 * decoders. OpenContext finds the decoder, allocates a context, lets the caller configure it and
 * then opens it, returning null when one of libavcodec's steps fails.
 */
#include "codecs/av/Context.h"

extern "C"
{
#include <libavutil/log.h>
}

namespace av
{

AVCodecID CodecId(Codec codec)
{
    switch (codec)
    {
    case Codec::H264:
        return AV_CODEC_ID_H264;
    case Codec::Mpeg2Video:
        return AV_CODEC_ID_MPEG2VIDEO;
    case Codec::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case Codec::H263:
        return AV_CODEC_ID_H263;
    case Codec::Mjpeg:
        return AV_CODEC_ID_MJPEG;
    case Codec::G711ALaw:
        return AV_CODEC_ID_PCM_ALAW;
    case Codec::G711MuLaw:
        return AV_CODEC_ID_PCM_MULAW;
    case Codec::G726:
        return AV_CODEC_ID_ADPCM_G726;
    }
    // Reached only by a value outside the enum; no decoder has this id, so OpenContext then
    // returns null.
    return AV_CODEC_ID_NONE;
}

ContextPointer OpenContext(Codec codec, const std::function<void(AVCodecContext&)>& configure)
{
    // libavcodec would otherwise write every complaint about a damaged stream to the host's standard error.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* decoder = avcodec_find_decoder(CodecId(codec));
    if (!decoder)
        return nullptr;
    ContextPointer context{avcodec_alloc_context3(decoder)};
    if (!context)
        return nullptr;
    configure(*context);
    // On failure the context is freed by its deleter.
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace av
