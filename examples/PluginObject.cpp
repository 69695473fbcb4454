#include "examples/PluginObject.h"

PluginObject::PluginObject(const std::string& path, const char* entryName) : m_library{win::LoadLibraryAt(path.c_str())}
{
    if (!m_library)
        throw Failure{"cannot load " + path + " (error " + std::to_string(GetLastError()) + ")"};
    m_send = win::FindExport<PluginEntryPoint>(m_library.Get(), entryName);
    if (!m_send)
        throw Failure{path + " has no " + entryName};
    // Message 0 stores the new object through p3; out of memory, it stores null and still answers PLUGIN_OK.
    if (m_send(nullptr, DRV_MSG_CREATE, &m_object, nullptr) != PLUGIN_OK || !m_object)
        throw Failure{"cannot create an object of " + path};
}

PluginObject::~PluginObject()
{
    Send(DRV_MSG_DESTROY);
}

void PluginObject::Expect(int32_t message, const void* p3, const void* p4, const std::string& what) const
{
    if (Send(message, p3, p4) != PLUGIN_OK)
        throw Failure{what};
}

std::string PluginObject::Name() const
{
    char name[1024] = "";
    Send(DRV_MSG_GET_NAME, name);
    name[sizeof name - 1] = '\0';
    return name;
}

win::MediaType PluginObject::Type(int32_t stream) const
{
    // The copy overwrites the structure without freeing what it held, so it goes into an empty type, which then owns
    // the copy's format block.
    win::MediaType type;
    Expect(DRV_MSG_GET_MEDIATYPE, ToArgument(stream), &type, "cannot read the media type of a stream");
    return type;
}
