#pragma once

#include "decoders/lumvex/dshow/ClassFactory.h"

namespace dshow
{

/// With `install`, registers each template's class as an in-process server in this module (threading model "Both")
/// and as a DirectShow filter in the legacy filter category, with its merit and pins. Without, removes the filters
/// and then the classes; entries that are already gone are no failure. A failure is returned as it comes, and what
/// was done before it stays.
HRESULT RegisterFilters(std::span<const FilterTemplate> templates, bool install);

} // namespace dshow
