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

} // namespace

const error_category& generic_category()
{
    static const generic_error_category category;
    return category;
}

const error_category& system_category()
{
    static const system_error_category category;
    return category;
}

} // namespace tarn
