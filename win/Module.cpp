#include "win/Module.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace win
{

HMODULE ThisModule()
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::string ThisModulePath()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(ThisModule(), path, MAX_PATH);
    return {path, length < MAX_PATH ? length : 0};
}

std::string ThisModuleFolder()
{
    const std::string path = ThisModulePath();
    return path.substr(0, path.rfind('\\') + 1);
}

Library LoadLibraryAt(const char* path)
{
    return Library{LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
}

} // namespace win
