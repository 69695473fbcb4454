// Stands in for the play ports until their sources join the library; each call fails.
#include "kaer/KaerClient.h"
#include "kaer/VaVode.h"

namespace kaer
{

int32_t InitPlayer()
{
    return 0;
}

int32_t ShutdownPlayer()
{
    return 0;
}

} // namespace kaer

int AVC_OpenStream(int*)
{
    return -1;
}

int AVC_CloseStream(int)
{
    return -1;
}

int AVC_InputData(int, const unsigned char*, int)
{
    return -1;
}

int AVC_Play(int)
{
    return -1;
}

int AVC_Stop(int)
{
    return -1;
}

int AVC_PlaySound(int)
{
    return -1;
}

int AVC_StopSound(int)
{
    return -1;
}

int AVC_SetCallbackAfterDecode2(int, AVC_DecodedVideoCallback, AVC_DecodedAudioCallback, void*)
{
    return -1;
}
