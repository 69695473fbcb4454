#pragma once

#include "win/CriticalSection.h"

/// An outside library that a plug-in build initialises for its first object and cleans up after its last. The count
/// and both calls are under one lock: an object created while the first one is still initialising the library waits
/// until that has finished, and one created while the last is cleaning up initialises it anew.
class OutsideLibrary
{
public:
    using Call = void (*)();

    OutsideLibrary(Call initialise, Call cleanUp) : m_initialise{initialise}, m_cleanUp{cleanUp} {}
    OutsideLibrary(const OutsideLibrary&) = delete;
    OutsideLibrary& operator=(const OutsideLibrary&) = delete;

    void AddUser()
    {
        const win::Lock lock{m_lock};
        if (m_users++ == 0)
            m_initialise();
    }

    void RemoveUser()
    {
        const win::Lock lock{m_lock};
        if (--m_users == 0)
            m_cleanUp();
    }

private:
    const Call m_initialise;
    const Call m_cleanUp;
    win::CriticalSection m_lock; ///< guards the count, and is held through both calls
    int m_users = 0;
};

/// One object's use of an outside library, for as long as it lives. Make it the object's first member, so that the
/// library is cleaned up only after the rest of the object has let go of it.
class LibraryUse
{
public:
    explicit LibraryUse(OutsideLibrary& library) : m_library{library} { m_library.AddUser(); }
    ~LibraryUse() { m_library.RemoveUser(); }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;

private:
    OutsideLibrary& m_library;
};
