#include "tarn/system/error_category"

#include "win/Win32.h"

namespace tarn
{
namespace
{

class generic_error_category : public error_category
{
public:
    const char* name() const override { return "generic"; }
    std::string message(int32_t) const override { return {}; }
};

class system_error_category : public error_category
{
public:
    const char* name() const override { return "system"; }

    std::string message(int32_t code) const override
    {
        char* text = nullptr;
        const DWORD length =
            FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
        if (!text)
            return "Unknown system error";
        std::string result{text, length};
        LocalFree(text);
        return result;
    }
};

// Constant objects: they are there as soon as the module is loaded, before any of its units initialises, and need no
// guard, for which the C++ runtime would make a lock that nothing frees when the module unloads.
constinit const generic_error_category g_generic;
constinit const system_error_category g_system;

} // namespace

const error_category& generic_category()
{
    return g_generic;
}

const error_category& system_category()
{
    return g_system;
}

} // namespace tarn
