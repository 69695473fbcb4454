#include "decoders/base/BaseDecoder.h"

#include <cstdint>
#include <cstring>

namespace
{

/// A payload the libraries can be told of: they take its length as a signed 32-bit count, and no process of ours
/// could hold more behind it.
bool IsInput(const void* header, const void* data)
{
    return header && data && static_cast<const FrameHeader*>(header)->length <= INT32_MAX;
}

} // namespace

int32_t CBaseDecoder::Dispatch(int32_t message, void* p3, void* p4)
{
    switch (message)
    {
    case DEC_MSG_INPUT:
        return IsInput(p3, p4) ? Input(*static_cast<const FrameHeader*>(p3), static_cast<const uint8_t*>(p4))
                               : PLUGIN_FAILED;
    case DEC_MSG_START:
        return Start();
    case DEC_MSG_STOP:
        return Stop();
    case DEC_MSG_SET_STREAMS:
        return SetStreams(FromArgument(p3));
    case DEC_MSG_SET_MEDIATYPE:
        return p4 ? SetMediaType(FromArgument(p3), *static_cast<const AM_MEDIA_TYPE*>(p4)) : PLUGIN_FAILED;
    default:
        return CPluginBase::Dispatch(message, p3, p4);
    }
}

int32_t CBaseDecoder::GetName(char* name)
{
    if (name)
        std::strcpy(name, m_identity.name);
    return PLUGIN_OK;
}

int32_t CBaseDecoder::SetStreams(int32_t mask)
{
    SetStreamMask(mask);
    return PLUGIN_OK;
}
