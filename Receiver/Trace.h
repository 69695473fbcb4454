#pragma once

#include <string>

/// Writes a line to the debugger's output in the GBK code page (936), the one in which this library's texts are kept.
void TraceGbk(const std::wstring& text);
