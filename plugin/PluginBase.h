#pragma once

#include "plugin/Contract.h"
#include "win/Guarded.h"
#include "win/MediaType.h"

#include <atomic>
#include <memory>

constexpr int32_t PluginResult(bool succeeded)
{
    return succeeded ? PLUGIN_OK : PLUGIN_FAILED;
}

/// Answers a message through an output argument that may be null.
template <class T>
int32_t Answer(T* output, const T& value)
{
    if (output)
        *output = value;
    return PLUGIN_OK;
}

/// What drivers and decoders have in common: the stream mask, the two media types, the frame callback, and the
/// messages about them. All of it may be used from any thread; no lock is held while the host is called.
class CPluginBase
{
public:
    virtual ~CPluginBase() = default;

    /// Answers every message but create and destroy. An exception counts as PLUGIN_FAILED.
    virtual int32_t Dispatch(int32_t message, void* p3, void* p4);

    virtual int32_t GetTypeGuid(GUID* guid) = 0;
    virtual int32_t GetName(char* name) = 0;

    int32_t GetStreams(int32_t* mask) const { return Answer(mask, StreamMask()); }
    int32_t GetMediaType(int32_t selector, AM_MEDIA_TYPE* copy) const;
    int32_t SetFrameCallback(FrameCallback callback, void* user);

protected:
    template <class Function>
    struct HostCallback
    {
        Function function;
        void* user;
    };

    int32_t StreamMask() const { return m_streamMask; }
    void SetStreamMask(int32_t mask) { m_streamMask = mask; }

    /// The types that the host reads: a driver's streams, a decoder's output. `stream` is STREAM_AUDIO or STREAM_VIDEO.
    win::MediaType StreamType(int32_t stream) const;
    void SetStreamType(int32_t stream, win::MediaType type);

    void CallFrameCallback(const FrameHeader* header, const uint8_t* data) const;

private:
    std::atomic<int32_t> m_streamMask = 0;
    win::Guarded<win::MediaType> m_audioType;
    win::Guarded<win::MediaType> m_videoType;
    win::Guarded<HostCallback<FrameCallback>> m_frameCallback;
};

/// The body of both entry points; `create` makes the object of this build.
int32_t SendPluginMessage(std::unique_ptr<CPluginBase> (*create)(), void* object, int32_t message, void* p3,
                          void* p4) noexcept;

/// The body of DllRegisterServer and DllUnregisterServer: gives this DLL's path to a function of KRReg.
HRESULT PassOwnPathTo(int (*registryFunction)(const char* path)) noexcept;
