#include "player/nimbrel/LibraryLoader.h"

#include <cstring>
#include <string>

namespace
{

char g_moduleFolder[MAX_PATH];
std::atomic<HMODULE (*)(unsigned, const DelayLoadInfo*)> g_loadHook{nullptr};

} // namespace

const char* ModuleFolder()
{
    return g_moduleFolder;
}

void InitLibraryLoading(HMODULE module)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    path[length < MAX_PATH ? length : 0] = '\0';
    char* const slash = std::strrchr(path, '\\');
    const size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    std::memcpy(g_moduleFolder, path, folderLength);
    g_moduleFolder[folderLength] = '\0';
    g_loadHook = DelayLoadHook;
}

HMODULE DelayLoadHook(unsigned notification, const DelayLoadInfo* info)
{
    if (notification != kDliPreLoadLibrary || !info || !info->fileName)
        return nullptr;
    // A joined path that does not fit is not cut short into another file's name: the normal search takes over.
    const std::string path = std::string{g_moduleFolder} + info->fileName;
    if (path.size() >= MAX_PATH)
        return nullptr;
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LazyLibrary::Module()
{
    if (HMODULE module = m_module.load(std::memory_order_acquire))
        return module;
    const DelayLoadInfo info{m_fileName, nullptr};
    const auto hook = g_loadHook.load();
    HMODULE module = hook ? hook(kDliPreLoadLibrary, &info) : nullptr;
    if (!module)
        module = LoadLibraryA(m_fileName);
    if (!module)
        throw LibraryMissing{std::string{"cannot load "} + m_fileName};
    // Two threads may both have loaded it; the second load only raised the library's count, which is never lowered.
    HMODULE expected = nullptr;
    if (!m_module.compare_exchange_strong(expected, module))
        return expected;
    return module;
}

void* LazyLibrary::Address(const char* functionName)
{
    void* const address = reinterpret_cast<void*>(GetProcAddress(Module(), functionName));
    if (!address)
        throw LibraryMissing{std::string{m_fileName} + " has no " + functionName};
    return address;
}
