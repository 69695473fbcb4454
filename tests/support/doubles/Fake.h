#pragma once

// What every library double has: a record of the calls made to it, settings that a test gives it (results to give
// and values to report), and threads of its own to call back from. Tests reach it through the exports below, which
// tests/support/LibraryDouble.h wraps.

#include "win/Thread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

extern "C"
{
    /// Forgets the calls and settings, after joining the double's threads.
    __declspec(dllexport) void DoubleReset();
    /// `key` is a function's name for its result, or a value that the double's source names.
    __declspec(dllexport) void DoubleSet(const char* key, int64_t value);
    /// The calls so far, one a line; gives the length of all and copies what fits, NUL-terminated.
    __declspec(dllexport) int32_t DoubleCalls(char* buffer, int32_t size);
    /// Waits until the double's threads have ended.
    __declspec(dllexport) void DoubleJoin();
}

namespace fake
{

/// Arguments written in a record: numbers in decimal unless Hex, texts as they are, pointers as "ptr" or "null".
struct Hex
{
    uint32_t value;
};

struct Bytes
{
    const void* data;
    size_t size;
};

class Double
{
public:
    static Double& Get();

    /// Records a call, marked when the library is not initialised.
    template <class... Args>
    void Record(const char* function, const Args&... args)
    {
        std::string call = Format(function, args...);
        if (!Initialised())
            call += " before initialisation";
        Append(std::move(call));
    }

    /// Records the library's initialisation, which takes the setting "<function> delay" in milliseconds: calls made
    /// meanwhile are marked.
    template <class... Args>
    void Initialise(const char* function, const Args&... args)
    {
        Append(Format(function, args...));
        Sleep(static_cast<DWORD>(Setting(std::string{function} + " delay", 0)));
        SetInitialised(true);
    }

    void CleanUp(const char* function);

    int64_t Setting(const std::string& key, int64_t fallback) const;
    /// What `function` gives: what the test set for it, else `fallback`.
    template <class Result>
    Result ResultOf(const char* function, Result fallback) const
    {
        return static_cast<Result>(Setting(function, static_cast<int64_t>(fallback)));
    }

    /// Records a call and gives its result, as Record and ResultOf.
    template <class Result, class... Args>
    Result Answer(const char* function, Result fallback, const Args&... args)
    {
        Record(function, args...);
        return ResultOf(function, fallback);
    }

    bool Initialised() const;

    /// Runs `task` on a new thread of the double's; `wait` joins it before returning.
    void Spawn(std::function<void()> task, bool wait);
    /// Joins every thread of the double's but the calling one.
    void Join();

    void Reset();
    void Set(const std::string& key, int64_t value);
    std::string Calls() const;

private:
    template <class... Args>
    static std::string Format(const char* function, const Args&... args)
    {
        std::ostringstream call;
        call << function << '(';
        [[maybe_unused]] const char* separator = "";
        ((call << separator, Put(call, args), separator = ", "), ...);
        call << ')';
        return call.str();
    }

    static void Put(std::ostream& out, const char* text) { out << (text ? text : "null"); }
    static void Put(std::ostream& out, const Hex& hex) { out << "0x" << std::hex << hex.value << std::dec; }
    static void Put(std::ostream& out, const Bytes& bytes);
    template <class T>
    static void Put(std::ostream& out, const T& value)
    {
        if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
            out << (value ? "ptr" : "null");
        else
            out << +value;
    }

    void Append(std::string call);
    void SetInitialised(bool initialised);

    mutable std::mutex m_lock; ///< guards the three below
    std::vector<std::string> m_calls;
    std::map<std::string, int64_t> m_settings;
    bool m_initialised = false;

    std::mutex m_threadLock; ///< guards the list of threads
    std::vector<std::unique_ptr<win::Thread>> m_threads;
};

} // namespace fake
