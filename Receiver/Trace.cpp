/*
 * Turns UTF-16 text into code page 936 and hands it to the debugger.
 */
#include "Receiver/Trace.h"

#include "win/Win32.h"

namespace
{

constexpr UINT kGbk = 936;

std::string ToGbk(const std::wstring& text)
{
    const int length = static_cast<int>(text.size());
    // The measured length counts no terminator; std::string adds the one that c_str needs.
    std::string converted(WideCharToMultiByte(kGbk, 0, text.data(), length, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(kGbk, 0, text.data(), length, converted.data(), static_cast<int>(converted.size()), nullptr,
                        nullptr);
    return converted;
}

} // namespace

void TraceGbk(const std::wstring& text)
{
    OutputDebugStringA(ToGbk(text).c_str());
}
