#include "decoders/base/BaseDecoder.h"

extern "C" int32_t __stdcall TOLM_SendDecoderMessage(void* object, int32_t message, void* p3, void* p4)
{
    return SendPluginMessage(CreateDecoder, object, message, p3, p4);
}
