#pragma once

#include "win/Event.h"
#include "win/Thread.h"

#include <cstdint>
#include <functional>

/// A worker thread that takes its commands as posted thread messages, one per pass of its loop.
/// Start returns once the thread's message queue exists, so that nothing posted after it is lost.
class MessageThread
{
public:
    ~MessageThread() { Quit(); }

    /// Runs `body` on a new thread after its queue has been made; `body` takes its messages with `Take`.
    /// False when no thread could be made, or when one runs already.
    bool Start(std::function<void()> body, int priority = THREAD_PRIORITY_NORMAL);
    /// Posts WM_QUIT and joins the thread; nothing when there is none. Not to be called by the thread itself.
    void Quit();

    bool Running() const { return m_thread.Joinable(); }
    DWORD Id() const { return m_thread.Id(); }
    /// False when there is no thread or the post failed.
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    /// On the thread: the next message, if one is queued.
    static bool Take(MSG& message) { return PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != FALSE; }

    /// On the thread, its loop until WM_QUIT: each pass gives the next message, if one is queued, to `handle`, then
    /// does the pass's work with `work`, which says whether there was any; a pass without work waits 1 ms.
    template <class Handle, class Work>
    static void Loop(Handle&& handle, Work&& work)
    {
        for (;;)
        {
            MSG message;
            if (Take(message))
            {
                if (message.message == WM_QUIT)
                    return;
                handle(message);
            }
            if (!work())
                Sleep(1);
        }
    }

private:
    win::Thread m_thread;
};

/// A heap record that a thread message carries: made by the sender, freed by the receiver, or by the sender when the
/// post fails.
template <class Record>
bool PostRecord(const MessageThread& thread, UINT message, Record* record, LPARAM lParam = 0)
{
    if (!record)
        return false;
    if (thread.Post(message, reinterpret_cast<WPARAM>(record), lParam))
        return true;
    delete record;
    return false;
}
