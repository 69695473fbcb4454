/*
 * Carries the C calls to the voice functions and splits the decoder's single result, a sample
 * count or -1, into a count and a status.
 */
#include "codecs/hisi_voice_engine/HiVoiceEngine.h"
#include "codecs/hisi_voice_engine/VoiceEngine.h"
#include "win/NoThrow.h"

int HI_VOICE_DecReset(void* state, int mode)
{
    return voice::Reset(state, mode);
}

int HI_VOICE_DecodeFrame(void* state, const uint8_t* frame, int16_t* pcm, int16_t* samples)
{
    const int written = win::NoThrow(-1, [&] { return voice::DecodeFrame(state, frame, pcm); });
    if (samples)
        *samples = static_cast<int16_t>(written > 0 ? written : 0);
    return written >= 0 ? 0 : -1;
}
