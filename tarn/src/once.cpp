#include "tarn/utils/once"

#include <atomic>

namespace tarn
{
namespace
{

constexpr wchar_t kPrefix[] = L"ONCE{36D1C5A3-9FA6-4291-8AFB-A9027550F0C6}";

void AppendDigits(std::wstring& name, uint32_t value)
{
    for (int digit = 0; digit < 8; ++digit, value >>= 4)
        name.push_back(static_cast<wchar_t>(L'0' + (value & 0xF)));
}

int32_t Load(const volatile int32_t* flag)
{
    return std::atomic_ref{*const_cast<int32_t*>(flag)}.load(std::memory_order_acquire);
}

} // namespace

std::wstring once_mutex_name(uint32_t process_id, uintptr_t flag_address)
{
    std::wstring name{kPrefix};
    AppendDigits(name, process_id);
    AppendDigits(name, static_cast<uint32_t>(flag_address));
    return name;
}

once_lock::once_lock(const volatile int32_t* flag)
    : m_mutex{CreateMutexW(nullptr, FALSE,
                           once_mutex_name(GetCurrentProcessId(), reinterpret_cast<uintptr_t>(flag)).c_str())}
{
    if (m_mutex)
        WaitForSingleObject(m_mutex, INFINITE);
}

once_lock::~once_lock()
{
    if (m_mutex)
    {
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
}

void call_once(void (*function)(), volatile int32_t* flag)
{
    if (Load(flag) == once_done)
        return;
    const once_lock lock{flag};
    if (Load(flag) != once_done)
    {
        function();
        std::atomic_ref{*const_cast<int32_t*>(flag)}.store(once_done, std::memory_order_release);
    }
}

} // namespace tarn
