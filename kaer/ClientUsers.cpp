#include "kaer/ClientUsers.h"

#include "kaer/VaVode.h"
#include "win/Handle.h"

#include <string>

namespace kaer
{
namespace
{

using View = win::Unique<win::NullTraits<void*, UnmapViewOfFile>>;

/// The count lives in a named mapping that only this process can name, under a named mutex. Each plug-in library
/// keeps both open while it is loaded, so the count outlives any one of them.
class SharedCount
{
public:
    SharedCount()
    {
        const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
        m_mutex.Reset(CreateMutexW(nullptr, FALSE, (L"Local\\KorvaneKaerUsersLock-" + suffix).c_str()));
        m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                           (L"Local\\KorvaneKaerUsers-" + suffix).c_str()));
        if (m_mapping)
            m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    }

    /// Runs `change` on the count under the lock; without the named objects the count is this library's own.
    template <class Change>
    void Update(Change change)
    {
        const bool locked = m_mutex && WaitForSingleObject(m_mutex.Get(), INFINITE) != WAIT_FAILED;
        change(m_view ? *static_cast<LONG*>(m_view.Get()) : m_ownCount);
        if (locked)
            ReleaseMutex(m_mutex.Get());
    }

private:
    win::Handle m_mutex;
    win::Handle m_mapping;
    View m_view;
    LONG m_ownCount = 0;
};

/// Made when the library loads: a function's static would have the C++ runtime's guard make the thread runtime keep a
/// record of the first caller's thread, which it never frees, at every load of the plug-in.
SharedCount g_count;

SharedCount& Count()
{
    return g_count;
}

} // namespace

ClientUser::ClientUser()
{
    Count().Update([](LONG& count) {
        if (++count == 1)
            AVC_Initialize();
    });
}

ClientUser::~ClientUser()
{
    Count().Update([](LONG& count) {
        if (--count == 0)
            AVC_UnInitialize();
    });
}

} // namespace kaer
