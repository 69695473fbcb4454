#pragma once

// The reference count that every double of a COM interface has.

#include "win/Win32.h"

#include <objbase.h>

namespace test
{

/// Implements AddRef and Release of all the interfaces: the count starts at 1, and the last Release deletes the
/// object.
template <class... Interfaces>
class CountedStub : public Interfaces...
{
public:
    virtual ~CountedStub() = default;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ULONG m_references = 1;
};

} // namespace test
