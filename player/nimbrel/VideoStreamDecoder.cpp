#include "player/nimbrel/H264Decoder.h"
#include "player/nimbrel/Mpeg2Decoder.h"
#include "player/nimbrel/PacketVideoDecoder.h"
#include "win/FaultGuard.h"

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
