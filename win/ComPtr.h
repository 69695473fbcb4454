#pragma once

#include "win/Win32.h"

#include <objbase.h>
#include <wrl/client.h>

namespace win
{

/// Owner of one COM reference. MinGW's Attach adds a reference of its own: hand a fresh object over through
/// ReleaseAndGetAddressOf instead.
using Microsoft::WRL::ComPtr;

} // namespace win
