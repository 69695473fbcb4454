#pragma once

// The test's side of a library double (tests/support/doubles): the stand-in for a device maker's DLL that a plug-in
// binds to when it is loaded from the same folder.

#include "win/Module.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test
{

/// Calls as a library double records them.
using Calls = std::vector<std::string>;

/// The lists one after the other.
Calls Join(std::initializer_list<Calls> lists);

class LibraryDouble
{
public:
    /// Loads it by its DLL name and forgets what it recorded before.
    explicit LibraryDouble(const std::string& dll);
    /// Joins its threads, so that none runs when it is unloaded.
    ~LibraryDouble();

    /// Forgets the calls and settings.
    void Reset();
    /// The calls recorded since the last time, each as "Name(argument, ...)".
    Calls TakeCalls();
    /// A function's name gives its result; other keys are named in the double's source.
    void Set(const std::string& key, int64_t value) const;
    void Join() const;

    /// One of the double's own exports, by name.
    template <class Function>
    Function Export(const char* name) const
    {
        return win::FindExport<Function>(m_library.Get(), name);
    }

private:
    win::Library m_library;
    size_t m_taken = 0;
};

} // namespace test
