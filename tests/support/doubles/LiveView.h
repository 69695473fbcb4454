#pragma once

#include "tests/support/doubles/Fake.h"

#include <tuple>

namespace fake
{

using DataCallback = void(__stdcall*)(int32_t playHandle, uint32_t dataType, uint8_t* buffer, uint32_t size,
                                      void* user);

/// The data callback of a recorder double's live view, which DoubleDeliver calls from a thread of the double's.
class LiveView
{
public:
    static LiveView& Get()
    {
        static LiveView instance;
        return instance;
    }

    void SetCallback(int32_t handle, DataCallback callback, void* user)
    {
        const std::lock_guard lock{m_lock};
        if (callback || handle == m_handle)
            m_handle = handle, m_callback = callback, m_user = user;
    }

    /// False when no callback is set.
    bool Deliver(uint32_t dataType, const uint8_t* data, uint32_t size)
    {
        std::vector<uint8_t> buffer{data, data + size};
        std::unique_lock lock{m_lock};
        const auto [handle, callback, user] = std::tuple{m_handle, m_callback, m_user};
        lock.unlock();
        if (!callback)
            return false;
        Double::Get().Spawn([&] { callback(handle, dataType, buffer.data(), size, user); }, true);
        return true;
    }

private:
    std::mutex m_lock; ///< guards the three below
    int32_t m_handle = -1;
    DataCallback m_callback = nullptr;
    void* m_user = nullptr;
};

} // namespace fake

extern "C" __declspec(dllexport) int32_t DoubleDeliver(uint32_t dataType, const uint8_t* data, uint32_t size)
{
    return fake::LiveView::Get().Deliver(dataType, data, size);
}
