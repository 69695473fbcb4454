#include "registry/PluginModule.h"

int32_t CPluginModule::Open(const char* path, const char* entryName)
{
    win::Library library = win::LoadLibraryAt(path);
    const auto entryPoint = library ? win::FindExport<PluginEntryPoint>(library.Get(), entryName) : nullptr;
    if (!entryPoint)
        return PLUGIN_FAILED;

    const win::Lock lock{m_lock};
    m_library = std::move(library);
    m_entryPoint = entryPoint;
    m_closed = false;
    return m_entryPoint(nullptr, DRV_MSG_CREATE, &m_object, nullptr);
}

int32_t CPluginModule::Send(int32_t message, void* p3, void* p4)
{
    if (!BeginCall())
        return PLUGIN_FAILED;
    const int32_t result = m_entryPoint(m_object, message, p3, p4);
    EndCall();
    return result;
}

int32_t CPluginModule::Close()
{
    std::unique_lock lock{m_lock};
    m_closed = true;
    while (m_calls > 0)
    {
        lock.unlock();
        m_drained.Wait();
        lock.lock();
    }
    Unload();
    return PLUGIN_OK;
}

bool CPluginModule::BeginCall()
{
    const win::Lock lock{m_lock};
    if (!m_closed)
        ++m_calls;
    return !m_closed;
}

void CPluginModule::EndCall()
{
    const win::Lock lock{m_lock};
    if (--m_calls == 0 && m_closed)
        m_drained.Set();
}

void CPluginModule::Unload()
{
    if (const auto entryPoint = std::exchange(m_entryPoint, nullptr))
        entryPoint(std::exchange(m_object, nullptr), DRV_MSG_DESTROY, nullptr, nullptr);
    m_library.Reset();
}
