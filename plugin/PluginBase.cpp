#include "plugin/PluginBase.h"

#include "win/Module.h"
#include "win/NoThrow.h"

int32_t CPluginBase::Dispatch(int32_t message, void* p3, void* p4)
{
    // Decoders use the same numbers for these.
    switch (message)
    {
    case DRV_MSG_GET_STREAMS:
        return GetStreams(static_cast<int32_t*>(p3));
    case DRV_MSG_GET_MEDIATYPE:
        return GetMediaType(FromArgument(p3), static_cast<AM_MEDIA_TYPE*>(p4));
    case DRV_MSG_SET_FRAME_CALLBACK:
        return SetFrameCallback(reinterpret_cast<FrameCallback>(p3), p4);
    case DRV_MSG_GET_TYPE_GUID:
        return GetTypeGuid(static_cast<GUID*>(p3));
    case DRV_MSG_GET_NAME:
        return GetName(static_cast<char*>(p3));
    default:
        return PLUGIN_FAILED;
    }
}

int32_t CPluginBase::GetMediaType(int32_t selector, AM_MEDIA_TYPE* copy) const
{
    if (!copy || (selector != STREAM_AUDIO && selector != STREAM_VIDEO))
        return PLUGIN_FAILED;
    *copy = StreamType(selector).Release();
    return PLUGIN_OK;
}

int32_t CPluginBase::SetFrameCallback(FrameCallback callback, void* user)
{
    m_frameCallback.Set({callback, user});
    return PLUGIN_OK;
}

win::MediaType CPluginBase::StreamType(int32_t stream) const
{
    return (stream == STREAM_AUDIO ? m_audioType : m_videoType).Get();
}

void CPluginBase::SetStreamType(int32_t stream, win::MediaType type)
{
    (stream == STREAM_AUDIO ? m_audioType : m_videoType).Set(std::move(type));
}

void CPluginBase::CallFrameCallback(const FrameHeader* header, const uint8_t* data) const
{
    if (const auto callback = m_frameCallback.Get(); callback.function)
        callback.function(header, data, callback.user);
}

int32_t SendPluginMessage(std::unique_ptr<CPluginBase> (*create)(), void* object, int32_t message, void* p3,
                          void* p4) noexcept
{
    auto* plugin = static_cast<CPluginBase*>(object);
    switch (message)
    {
    case DRV_MSG_CREATE:
        if (!p3)
            return PLUGIN_FAILED;
        *static_cast<void**>(p3) = win::NoThrow(nullptr, create).release();
        return PLUGIN_OK;
    case DRV_MSG_DESTROY:
        delete plugin;
        return PLUGIN_OK;
    default:
        if (!plugin || IsBadReadPtr(plugin, 4))
            return PLUGIN_FAILED;
        return win::NoThrow(PLUGIN_FAILED, [&] { return plugin->Dispatch(message, p3, p4); });
    }
}

HRESULT PassOwnPathTo(int (*registryFunction)(const char* path)) noexcept
{
    return win::NoThrow(0, [&] { return registryFunction(win::ThisModulePath().c_str()); }) ? S_OK : E_FAIL;
}
