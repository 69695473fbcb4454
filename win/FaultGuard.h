#pragma once

namespace win
{

bool RunGuarded(void (*function)(void*), void* context) noexcept;

/// Runs `function`; false when it threw or raised a processor fault. Guards nest, and threads outside a guard are
/// left to the host. A fault runs no destructors, so take locks and own memory outside the guard.
template <class Function>
bool FaultGuard(Function function) noexcept
{
    return RunGuarded([](void* context) { (*static_cast<Function*>(context))(); }, &function);
}

} // namespace win
