// Part of every DLL of the project (korvane_dll adds it).
//
// Each DLL carries its own C++ and thread runtime, and a host may load and unload it many times. Two things that the
// runtime keeps would be left behind at every unload:
// - the block that the C++ runtime reserves for exceptions when the DLL loads (about 73 KiB);
// - the thread handle and event that the thread runtime holds for a thread that it did not start, once that thread
//   has called into it; on x86 the unwinder's registration does so on the loading thread at every load. The runtime
//   releases them when such a thread ends, so the unloading thread's are released here as if it ended. (Their
//   record, 224 bytes, stays on the runtime's list of free records, which goes with the DLL.)

#include <windows.h>

namespace __gnu_cxx
{
void __freeres();
}

/// The thread runtime's handler of thread and process events.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace
{

/// Made first, so destroyed last: after every other static object of the DLL that may use the runtime.
struct ReleaseAtUnload
{
    ~ReleaseAtUnload()
    {
        __gnu_cxx::__freeres();
        __xl_f(nullptr, DLL_THREAD_DETACH, nullptr);
    }
} releaseAtUnload __attribute__((init_priority(101)));

} // namespace
