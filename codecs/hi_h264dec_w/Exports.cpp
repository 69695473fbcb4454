/*
 * Carries the C calls to hi264::H264Decoder, which callers hold as a plain void pointer.
 */
#include "codecs/hi_h264dec_w/H264Decoder.h"
#include "win/NoThrow.h"

Hi264DecHandle Hi264DecCreate(const Hi264DecAttributes* attributes)
{
    if (!attributes)
        return nullptr;
    return win::NoThrow(static_cast<Hi264DecHandle>(nullptr),
                        [&]() -> Hi264DecHandle { return hi264::H264Decoder::Create(*attributes).release(); });
}

int Hi264DecFrame(Hi264DecHandle decoder, const uint8_t* data, uint32_t length, uint64_t time, Hi264DecPicture* picture,
                  uint32_t flags)
{
    // Null data with length 0 passes, since that is how a caller collects queued pictures or ends
    // the stream.
    if (!decoder || !picture || (!data && length > 0))
        return HI264_NEED_DATA;
    return win::NoThrow(int{HI264_NEED_DATA}, [&] {
        return static_cast<hi264::H264Decoder*>(decoder)->Frame(data, length, time, *picture, flags);
    });
}

void Hi264DecDestroy(Hi264DecHandle decoder)
{
    // The cast back is needed for the destructor to run.
    delete static_cast<hi264::H264Decoder*>(decoder);
}
