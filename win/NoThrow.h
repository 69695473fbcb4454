#pragma once

namespace win
{

/// The result of `function`, or `failure` when it throws. No exception may leave a DLL.
template <class Result, class Function>
auto NoThrow(Result failure, Function&& function) noexcept -> decltype(function())
{
    try
    {
        return function();
    }
    catch (...)
    {
        return failure;
    }
}

/// The same for a function without a result: false when it threw.
template <class Function>
bool NoThrow(Function&& function) noexcept
{
    return NoThrow(false, [&] {
        function();
        return true;
    });
}

} // namespace win
