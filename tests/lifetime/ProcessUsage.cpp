#include "tests/lifetime/ProcessUsage.h"

#include "win/Handle.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace test
{
namespace
{

/// An entry of the system's handle table, as NtQuerySystemInformation gives it.
struct SystemHandle
{
    ULONG process;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ACCESS_MASK access;
};

struct SystemHandles
{
    ULONG count;
    SystemHandle handles[1];
};

/// Wine answers GetProcessHandleCount with 0, but keeps the system's handle table.
int64_t CountHandlesInTheSystemTable()
{
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    EXPECT_TRUE(query);
    if (!query)
        return 0;
    std::vector<uint8_t> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kLengthMismatch)
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
    EXPECT_EQ(status, 0);
    const auto* table = reinterpret_cast<const SystemHandles*>(buffer.data());
    int64_t count = 0;
    for (ULONG index = 0; status == 0 && index < table->count; ++index)
        count += table->handles[index].process == GetCurrentProcessId();
    return count;
}

int64_t CountHandles()
{
    DWORD count = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count)) << GetLastError();
    // A process holds a few handles at least, so none means that the count is not kept.
    return count > 0 ? count : CountHandlesInTheSystemTable();
}

int64_t CountThreads()
{
    const win::File snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
    EXPECT_TRUE(snapshot) << GetLastError();
    int64_t count = 0;
    THREADENTRY32 entry{.dwSize = sizeof entry};
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    return count;
}

int64_t BusyHeapBytes()
{
    // On the stack: an allocation while a heap is locked could wait for that very lock.
    std::array<HANDLE, 256> heaps;
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    EXPECT_TRUE(count > 0 && count <= heaps.size()) << count;
    int64_t bytes = 0;
    for (DWORD index = 0; index < count && index < heaps.size(); ++index)
    {
        if (!HeapLock(heaps[index]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[index], &entry))
        {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                bytes += entry.cbData;
        }
        HeapUnlock(heaps[index]);
    }
    return bytes;
}

} // namespace

ProcessUsage ProcessUsage::Measure()
{
    return {.handles = CountHandles(), .threads = CountThreads(), .heapBytes = BusyHeapBytes()};
}

testing::AssertionResult NoneGrew(const ProcessUsage& before, const ProcessUsage& now, const UsageSlack& slack)
{
    std::ostringstream grown;
    const auto check = [&](const char* what, int64_t from, int64_t to, int64_t allowed) {
        if (to - from > allowed)
            grown << what << " grew from " << from << " to " << to << " (by " << to - from << ", more than " << allowed
                  << "); ";
    };
    check("handles", before.handles, now.handles, slack.handles);
    check("threads", before.threads, now.threads, slack.threads);
    check("heap bytes", before.heapBytes, now.heapBytes, slack.heapBytes);
    if (grown.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << grown.str();
}

std::ostream& operator<<(std::ostream& out, const ProcessUsage& usage)
{
    return out << usage.handles << " handles, " << usage.threads << " threads, " << usage.heapBytes << " heap bytes";
}

} // namespace test
