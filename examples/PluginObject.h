#pragma once

#include "examples/Failure.h"
#include "plugin/Contract.h"
#include "win/MediaType.h"
#include "win/Module.h"

#include <string>

/// One object of a plug-in DLL: loads the DLL from its path, creates the object and, when it goes, destroys the
/// object before it unloads the DLL. Its messages may come from any thread.
class PluginObject
{
public:
    /// `entryName` is kDriverEntryName or kDecoderEntryName. Throws Failure.
    PluginObject(const std::string& path, const char* entryName);
    ~PluginObject();
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    /// PLUGIN_OK or PLUGIN_FAILED. The entry point takes every argument as a plain pointer, whether the message
    /// writes through it or not.
    int32_t Send(int32_t message, const void* p3 = nullptr, const void* p4 = nullptr) const
    {
        return m_send(m_object, message, const_cast<void*>(p3), const_cast<void*>(p4));
    }
    /// Throws Failure with `what` unless the object answers PLUGIN_OK.
    void Expect(int32_t message, const void* p3, const void* p4, const std::string& what) const;

    /// The name that it gives with message 13 (the same number for drivers and decoders).
    std::string Name() const;
    /// A copy of its media type for STREAM_AUDIO or STREAM_VIDEO (message 8): a driver's stream, a decoder's output.
    win::MediaType Type(int32_t stream) const;

private:
    win::Library m_library; ///< first in, last out: the object goes before its code
    PluginEntryPoint m_send;
    void* m_object = nullptr;
};
