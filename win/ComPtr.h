#pragma once

#include "win/Win32.h"

#include <objbase.h>
#include <wrl/client.h>

namespace win
{

/// Owner of one COM reference.
using Microsoft::WRL::ComPtr;

} // namespace win
