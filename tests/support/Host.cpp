#include "tests/support/Host.h"

#include "registry/KRReg.h"
#include "win/RegistryKey.h"

namespace test
{
namespace
{

HRESULT CallExport(const std::string& dll, const char* name)
{
    const win::Library library = Load(dll);
    return win::FindExport<HRESULT(__stdcall*)()>(library.Get(), name)();
}

} // namespace

win::Library Load(const std::string& dll)
{
    win::Library library = win::LoadLibraryAt((dll.find('\\') == dll.npos ? BinPath(dll) : dll).c_str());
    if (!library)
        throw std::runtime_error{"cannot load " + dll};
    return library;
}

HRESULT Register(const std::string& dll)
{
    return CallExport(dll, "DllRegisterServer");
}

HRESULT Unregister(const std::string& dll)
{
    return CallExport(dll, "DllUnregisterServer");
}

std::string FindDecoder(const GUID& typeGuid)
{
    const auto decoders = win::RegistryKey::Open(HKEY_LOCAL_MACHINE, kDecoderKey);
    for (DWORD index = 0; const auto name = decoders.SubkeyName(index, MAX_PATH); ++index)
    {
        if (Guid(*name) == typeGuid)
            return win::RegistryKey::Open(decoders.Get(), *name).GetString("Path", kPluginPathSize).value_or("");
    }
    return "";
}

ConnectionBlock Connection(const std::string& address, int32_t port, const std::string& user,
                           const std::string& password, const std::string& channel)
{
    ConnectionBlock block{.port = port};
    address.copy(block.address, sizeof block.address);
    user.copy(block.user, sizeof block.user);
    password.copy(block.password, sizeof block.password);
    channel.copy(block.channel, sizeof block.channel);
    return block;
}

Plugin::Plugin(const std::string& dll)
    : m_library{Load(dll)}, m_entryPoint{win::FindExport<PluginEntryPoint>(m_library.Get(), MAKEINTRESOURCEA(1))}
{
    if (Send(DRV_MSG_CREATE, &m_object) != PLUGIN_OK || !m_object)
        throw std::runtime_error{"cannot create an object of " + dll};
    Send(DRV_MSG_SET_FRAME_CALLBACK, OnFrame, this);
    Send(DRV_MSG_SET_STATUS_CALLBACK, OnStatus, this);
}

void Plugin::Destroy()
{
    EXPECT_EQ(Send(DRV_MSG_DESTROY), PLUGIN_OK);
    m_object = nullptr;
}

int32_t Plugin::Open(const ConnectionBlock& connection, int32_t* error) const
{
    return Send(DRV_MSG_OPEN, &connection, error);
}

int32_t Plugin::Streams() const
{
    int32_t mask = -1;
    EXPECT_EQ(Send(DRV_MSG_GET_STREAMS, &mask), PLUGIN_OK);
    return mask;
}

win::MediaType Plugin::Type(int32_t stream) const
{
    win::MediaType type;
    EXPECT_EQ(Send(DRV_MSG_GET_MEDIATYPE, stream, &type), PLUGIN_OK);
    return type;
}

GUID Plugin::DecoderGuid() const
{
    GUID guid{};
    EXPECT_EQ(Send(DRV_MSG_GET_DECODER_GUID, &guid), PLUGIN_OK);
    return guid;
}

void Plugin::DecodeFrom(const Plugin& driver)
{
    const int32_t streams = driver.Streams();
    EXPECT_EQ(Send(DEC_MSG_SET_STREAMS, streams), PLUGIN_OK);
    for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
    {
        if (!(streams & stream))
            continue;
        const win::MediaType type = driver.Type(stream);
        EXPECT_EQ(Send(DEC_MSG_SET_MEDIATYPE, stream, &type), PLUGIN_OK);
    }
    EXPECT_EQ(Send(DEC_MSG_START), PLUGIN_OK);
    driver.Send(DRV_MSG_SET_FRAME_CALLBACK, OnInput, this);
}

void Plugin::ForEachFrame(int32_t kind, const std::function<void(const Frame&)>& visit) const
{
    const std::lock_guard lock{m_lock};
    for (const Frame& frame : m_frames)
    {
        if (kind == 0 || frame.header.kind == kind)
            visit(frame);
    }
}

std::vector<Frame> Plugin::Frames(int32_t kind) const
{
    std::vector<Frame> frames;
    ForEachFrame(kind, [&](const Frame& frame) { frames.push_back(frame); });
    return frames;
}

size_t Plugin::FrameCount(int32_t kind) const
{
    size_t count = 0;
    ForEachFrame(kind, [&](const Frame&) { ++count; });
    return count;
}

Bytes Plugin::Payload(int32_t kind) const
{
    Bytes joined;
    ForEachFrame(kind, [&](const Frame& frame) { joined.insert(joined.end(), frame.data.begin(), frame.data.end()); });
    return joined;
}

size_t Plugin::PayloadSize(int32_t kind) const
{
    size_t size = 0;
    ForEachFrame(kind, [&](const Frame& frame) { size += frame.data.size(); });
    return size;
}

std::vector<int32_t> Plugin::Statuses() const
{
    const std::lock_guard lock{m_lock};
    return m_statuses;
}

void __stdcall Plugin::OnFrame(const FrameHeader* header, const uint8_t* data, void* self)
{
    auto& plugin = *static_cast<Plugin*>(self);
    Frame frame{*header, {data, data + header->length}};
    const std::lock_guard lock{plugin.m_lock};
    plugin.m_frames.push_back(std::move(frame));
}

void __stdcall Plugin::OnInput(const FrameHeader* header, const uint8_t* data, void* self)
{
    static_cast<Plugin*>(self)->Send(DEC_MSG_INPUT, header, data);
}

int32_t __stdcall Plugin::OnStatus(int32_t code, void* self)
{
    auto& plugin = *static_cast<Plugin*>(self);
    const std::lock_guard lock{plugin.m_lock};
    plugin.m_statuses.push_back(code);
    return 0;
}

} // namespace test
