#include "win/FaultGuard.h"

#include "win/NoThrow.h"
#include "win/Win32.h"

namespace win
{
namespace
{

struct Frame
{
    void* jump[5];
};

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception);

/// The handler, and the slot that holds each thread's innermost guard, for as long as the module is loaded.
struct Registration
{
    ~Registration()
    {
        RemoveVectoredExceptionHandler(handler);
        TlsFree(slot);
    }

    DWORD slot = TlsAlloc();
    void* handler = AddVectoredExceptionHandler(TRUE, OnException);
} const g_registration;

Frame* CurrentFrame()
{
    const DWORD error = GetLastError();
    auto* frame = static_cast<Frame*>(TlsGetValue(g_registration.slot));
    SetLastError(error);
    return frame;
}

bool IsProcessorFault(DWORD code)
{
    switch (code)
    {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Resume()
{
    // The faulting code may have been in the middle of MMX work.
    asm volatile("cld; emms");
    __builtin_longjmp(CurrentFrame()->jump, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception)
{
    if (!IsProcessorFault(exception->ExceptionRecord->ExceptionCode) || !CurrentFrame())
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& context = *exception->ContextRecord;
#ifdef _WIN64
    context.Rsp = (context.Rsp & ~DWORD64{15}) - 40;
    context.Rip = reinterpret_cast<DWORD64>(Resume);
#else
    context.Eip = reinterpret_cast<DWORD>(Resume);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

[[gnu::noinline]] bool Attempt(Frame& frame, void (*function)(void*), void* context)
{
    if (__builtin_setjmp(frame.jump))
        return false;
    function(context);
    return true;
}

} // namespace

bool RunGuarded(void (*function)(void*), void* context) noexcept
{
#ifndef _WIN64
    // On x86 the abandoned code may have left its own handlers on the thread's chain; x64 keeps none there.
    NT_TIB* thread;
    asm("movl %%fs:0x18, %0" : "=r"(thread)); // NtCurrentTeb, which GCC 12 warns about at -O2

    auto* const handlers = thread->ExceptionList;
#endif
    Frame* const outer = CurrentFrame();
    Frame frame;
    TlsSetValue(g_registration.slot, &frame);
    const bool completed = NoThrow(false, [&] { return Attempt(frame, function, context); });
    TlsSetValue(g_registration.slot, outer);
#ifndef _WIN64
    thread->ExceptionList = handlers;
#endif
    return completed;
}

} // namespace win
