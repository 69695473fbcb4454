#include "decoders/lumvex/dshow/ComObject.h"

#include <cstring>
#include <cwchar>

namespace dshow
{
namespace
{

std::atomic<long> g_objects = 0;
std::atomic<long> g_locks = 0;

} // namespace

bool ModuleIsUnused()
{
    return g_objects == 0 && g_locks == 0;
}

void LockModule(bool lock)
{
    lock ? ++g_locks : --g_locks;
}

ModuleReference::ModuleReference()
{
    ++g_objects;
}

ModuleReference::ModuleReference(const ModuleReference&)
{
    ++g_objects;
}

ModuleReference::~ModuleReference()
{
    --g_objects;
}

HRESULT CopyText(const wchar_t* text, LPWSTR* out)
{
    if (!out)
        return E_POINTER;
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, text, bytes);
    return S_OK;
}

} // namespace dshow
