#pragma once

#include "win/Win32.h"

#include <utility>

namespace win
{

/// Sole owner of a Win32 resource. `Traits` gives its `Type`, the `None()` value and `Close(value)`.
template <class Traits>
class Unique
{
public:
    using Type = typename Traits::Type;

    Unique() = default;
    explicit Unique(Type value) : m_value{value} {}
    Unique(Unique&& other) noexcept : m_value{other.Release()} {}
    ~Unique() { Reset(); }

    Unique& operator=(Unique&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }

    explicit operator bool() const { return m_value != Traits::None(); }
    Type Get() const { return m_value; }
    Type Release() { return std::exchange(m_value, Traits::None()); }

    void Reset(Type value = Traits::None())
    {
        if (const Type old = std::exchange(m_value, value); old != Traits::None())
            Traits::Close(old);
    }

    /// For a function that returns the resource through a pointer; closes the present one.
    Type* Put()
    {
        Reset();
        return &m_value;
    }

private:
    Type m_value = Traits::None();
};

/// Traits of a resource that is null when absent and released by `CloseFunction`.
template <class T, auto CloseFunction>
struct NullTraits
{
    using Type = T;
    static T None() { return nullptr; }
    static void Close(T value) { CloseFunction(value); }
};

struct FileTraits : NullTraits<HANDLE, CloseHandle>
{
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
};

using Handle = Unique<NullTraits<HANDLE, CloseHandle>>;
using File = Unique<FileTraits>;

} // namespace win
