#pragma once

#include "win/Handle.h"

#include <string>

namespace win
{

using Library = Unique<NullTraits<HMODULE, FreeLibrary>>;

/// The DLL or program that this code is linked into.
HMODULE ThisModule();

/// Its full path; empty when that does not fit MAX_PATH.
std::string ThisModulePath();

/// Its folder, with the closing backslash.
std::string ThisModuleFolder();

/// Loads a DLL so that those it depends on are found in its own folder first.
Library LoadLibraryAt(const char* path);

/// An export as a pointer of the given type; null when there is none.
template <class FunctionPointer>
FunctionPointer FindExport(HMODULE module, const char* name)
{
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace win
