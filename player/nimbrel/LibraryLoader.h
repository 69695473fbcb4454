#pragma once

// The codec libraries ship beside the player, not beside the program that loads it. Each is loaded at the first call
// of one of its functions, from the player's own folder first, and stays loaded for the life of the process.

#include "win/Win32.h"

#include <atomic>
#include <stdexcept>

/// A codec library or a function of one that cannot be had. Thrown at the call, caught by the decoder factories.
class LibraryMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The player's folder with its closing backslash, or empty when the file name has none. Set at process attach.
const char* ModuleFolder();
/// Fills the module folder from the path of `module` and installs the load hook (process attach).
void InitLibraryLoading(HMODULE module);

enum DelayLoadNotification : unsigned
{
    kDliPreLoadLibrary = 1,
    kDliPreGetProcAddress = 2,
};

struct DelayLoadInfo
{
    const char* fileName;     ///< the library's file name
    const char* functionName; ///< for kDliPreGetProcAddress
};

/// Before a codec library is loaded: loads it from the module folder, so that its own dependencies are found next to
/// it. NULL leaves it to the normal search by its bare name; every other notification answers NULL.
HMODULE DelayLoadHook(unsigned notification, const DelayLoadInfo* info);

/// One lazily loaded codec library.
class LazyLibrary
{
public:
    explicit constexpr LazyLibrary(const char* fileName) : m_fileName{fileName} {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    /// The address of an export; throws LibraryMissing when the library or the export is missing.
    void* Address(const char* functionName);

private:
    HMODULE Module();

    const char* m_fileName;
    std::atomic<HMODULE> m_module{nullptr};
};

/// One function of a lazily loaded library, bound at its first call and fixed from then on.
template <class Signature>
class LazyFunction
{
public:
    constexpr LazyFunction(LazyLibrary& library, const char* name) : m_library{library}, m_name{name} {}

    template <class... Arguments>
    auto operator()(Arguments&&... arguments)
    {
        return Get()(static_cast<Arguments&&>(arguments)...);
    }

    /// Throws LibraryMissing when the function cannot be had.
    Signature* Get()
    {
        Signature* function = m_function.load(std::memory_order_acquire);
        if (!function)
        {
            function = reinterpret_cast<Signature*>(m_library.Address(m_name));
            m_function.store(function, std::memory_order_release);
        }
        return function;
    }

private:
    LazyLibrary& m_library;
    const char* m_name;
    std::atomic<Signature*> m_function{nullptr};
};
