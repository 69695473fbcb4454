/*
 * Waits for a handle in rounds, emptying the thread's message queue before each and shortening the
 * time-out by what has passed.
 */
#include "kaer/Wait.h"

#include <mmsystem.h>

namespace kaer
{

int32_t WaitWithMessages(HANDLE handle, DWORD milliseconds)
{
    const DWORD start = timeGetTime();
    for (;;)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DWORD left = INFINITE;
        if (milliseconds != INFINITE)
        {
            // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
            const DWORD passed = timeGetTime() - start;
            if (passed >= milliseconds)
                left = 0;
            else
                left = milliseconds - passed;
        }
        switch (MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT))
        {
        case WAIT_OBJECT_0:
            return kWaitSignalled;
        case WAIT_OBJECT_0 + 1:
            // A message ended the wait; without this test, a steady flow of them could postpone
            // the time-out forever.
            if (left == 0)
                return kWaitTimedOut;
            continue;
        case WAIT_ABANDONED_0:
            return kWaitAbandoned;
        default:
            return kWaitTimedOut;
        }
    }
}

} // namespace kaer
