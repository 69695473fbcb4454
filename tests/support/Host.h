#pragma once

// The host's side of the plug-in contract.

#include "plugin/Contract.h"
#include "tests/support/Support.h"
#include "win/MediaType.h"
#include "win/Module.h"

#include <mutex>
#include <stdexcept>

namespace test
{

struct Frame
{
    FrameHeader header;
    Bytes data;
};

/// A built DLL by its name, or any by its full path. Throws when it does not load.
win::Library Load(const std::string& dll);
/// An export of the library as a pointer of the given type. Throws when there is none.
template <class Function>
Function Export(const win::Library& library, const char* name)
{
    const auto function = win::FindExport<Function>(library.Get(), name);
    if (!function)
        throw std::runtime_error{std::string{"no export "} + name};
    return function;
}
/// Calls DllRegisterServer and DllUnregisterServer.
HRESULT Register(const std::string& dll);
HRESULT Unregister(const std::string& dll);
/// The "Path" of the decoder that is registered under this GUID; empty when there is none.
std::string FindDecoder(const GUID& typeGuid);

ConnectionBlock Connection(const std::string& address, int32_t port, const std::string& user = "",
                           const std::string& password = "", const std::string& channel = "0");

/// One object of a driver or decoder DLL, with the frames that it has delivered and the codes that it has reported.
class Plugin
{
public:
    explicit Plugin(const std::string& dll);
    ~Plugin() { Destroy(); }

    /// The arguments are pointers or integers.
    template <class P3 = int, class P4 = int>
    int32_t Send(int32_t message, P3 p3 = 0, P4 p4 = 0) const
    {
        return m_entryPoint(m_object, message, Argument(p3), Argument(p4));
    }

    /// Destroys the object early, keeping the library and what was recorded.
    void Destroy();

    PluginEntryPoint EntryPoint() const { return m_entryPoint; }
    int32_t Open(const ConnectionBlock& connection, int32_t* error = nullptr) const;
    int32_t Streams() const;
    win::MediaType Type(int32_t stream) const;
    GUID DecoderGuid() const;

    /// Gives the driver's streams and types to this decoder, starts it, and routes the driver's frames into it.
    /// The driver must be stopped or destroyed before this decoder is.
    void DecodeFrom(const Plugin& driver);

    /// Of one kind, or of all for 0.
    std::vector<Frame> Frames(int32_t kind = 0) const;
    size_t FrameCount(int32_t kind = 0) const;
    /// Their payloads, joined, and the length of that.
    Bytes Payload(int32_t kind = 0) const;
    size_t PayloadSize(int32_t kind = 0) const;
    std::vector<int32_t> Statuses() const;

private:
    template <class T>
    static void* Argument(T value)
    {
        if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
            return ToArgument(reinterpret_cast<intptr_t>(value));
        else
            return ToArgument(static_cast<intptr_t>(value));
    }

    void ForEachFrame(int32_t kind, const std::function<void(const Frame&)>& visit) const;
    static void __stdcall OnFrame(const FrameHeader* header, const uint8_t* data, void* self);
    static void __stdcall OnInput(const FrameHeader* header, const uint8_t* data, void* self);
    static int32_t __stdcall OnStatus(int32_t code, void* self);

    win::Library m_library;
    PluginEntryPoint m_entryPoint;
    void* m_object = nullptr;
    mutable std::mutex m_lock; ///< guards the two below
    std::vector<Frame> m_frames;
    std::vector<int32_t> m_statuses;
};

} // namespace test
