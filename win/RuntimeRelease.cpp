// Part of every DLL of the project (korvane_dll adds it).
//
// Each DLL carries its own C++ and thread runtime, and a host may load and unload it many times. Three things that
// the runtime keeps would be left behind at every unload:
// - the block that the C++ runtime reserves for exceptions when the DLL loads (about 73 KiB);
// - the thread handle and event that the thread runtime holds for a thread that it did not start, once that thread
//   has called into it; on x86 the unwinder's registration does so on the loading thread at every load. The runtime
//   releases them when such a thread ends, so the unloading thread's are released here as if it ended. (Their
//   record, 224 bytes, stays on the runtime's list of free records, which goes with the DLL.)
// - the thread-local slot in which the thread runtime keeps those records, which it never frees: a process has about
//   a thousand, and once a load finds none left the runtime ends the process. The runtime does not name its slot, so
//   it is the one that holds the unloading thread's record.

#include <windows.h>

#include <pthread.h>

namespace __gnu_cxx
{
void __freeres();
}

extern "C"
{
    /// The thread runtime's handler of thread and process events.
    extern PIMAGE_TLS_CALLBACK __xl_f;
    /// The thread runtime's record of a thread.
    void* __pth_gpointer_locked(pthread_t thread);
}

namespace
{

/// Made first, so destroyed last: after every other static object of the DLL that may use the runtime.
struct ReleaseAtUnload
{
    ~ReleaseAtUnload()
    {
        __gnu_cxx::__freeres();

        // Found before the record is released. Asking for the record makes one where the thread had none, so only
        // x86 asks, where the load made one.
        DWORD slot = TLS_OUT_OF_INDEXES;
#if defined(__i386__)
        constexpr DWORD kSlots = TLS_MINIMUM_AVAILABLE + 1024;
        void* const record = __pth_gpointer_locked(pthread_self());
        for (DWORD index = 0; record && index < kSlots && slot == TLS_OUT_OF_INDEXES; ++index)
        {
            if (TlsGetValue(index) == record)
                slot = index;
        }
#endif
        __xl_f(nullptr, DLL_THREAD_DETACH, nullptr);
        if (slot != TLS_OUT_OF_INDEXES)
            TlsFree(slot);
    }
} releaseAtUnload __attribute__((init_priority(101)));

} // namespace
