#pragma once

#include "win/Win32.h"

#include <cstdio>
#include <cwchar>

/// One line to the debugger, formatted as swprintf does; "%8X" prints an HRESULT in eight places.
template <class... Arguments>
void DebugLine(const wchar_t* format, Arguments... arguments)
{
    wchar_t message[1024];
    if (std::swprintf(message, std::size(message), format, arguments...) >= 0)
        OutputDebugStringW(message);
}

inline unsigned Hex(HRESULT hr)
{
    return static_cast<unsigned>(hr);
}
