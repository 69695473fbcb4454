/*
 * Turns the plain C calls into calls on the C++ decoder behind the handle, after checking handles
 * and pointers. Creation and input run inside win::NoThrow, with a null handle or MPEG2DEC_FAILED
 * as the fallback value.
 */
#include "codecs/MPEG2_Dec/Mpeg2Decoder.h"
#include "win/NoThrow.h"

namespace
{

mpeg2::Mpeg2Decoder* Decoder(Mpeg2DecHandle handle)
{
    return static_cast<mpeg2::Mpeg2Decoder*>(handle);
}

} // namespace

Mpeg2DecHandle mpeg2_dec_create()
{
    // release() passes ownership out as a bare handle, which mpeg2_dec_destroy must delete.
    return win::NoThrow(static_cast<Mpeg2DecHandle>(nullptr),
                        []() -> Mpeg2DecHandle { return mpeg2::Mpeg2Decoder::Create().release(); });
}

int mpeg2_dec_init(Mpeg2DecHandle decoder)
{
    if (!decoder)
        return MPEG2DEC_FAILED;
    Decoder(decoder)->Init();
    return MPEG2DEC_OK;
}

int mpeg2_dec_input(Mpeg2DecHandle decoder, const uint8_t* data, int length)
{
    if (!decoder || !data || length < 0)
        return MPEG2DEC_FAILED;
    return win::NoThrow(int{MPEG2DEC_FAILED}, [&] { return Decoder(decoder)->Input(data, length); });
}

int mpeg2_dec_frame(Mpeg2DecHandle decoder, Mpeg2DecPicture* picture)
{
    if (!decoder || !picture)
        return MPEG2DEC_FAILED;
    return Decoder(decoder)->Frame(*picture);
}

void mpeg2_dec_destroy(Mpeg2DecHandle decoder)
{
    delete Decoder(decoder);
}
