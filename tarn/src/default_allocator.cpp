#include "tarn/memory/mem_allocator"

#include "tarn/utils/critical_section"
#include "tarn/utils/singleton"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tarn
{

namespace
{

// Constant-initialised, so that no guard makes them: the C++ runtime would lock such a guard with a lock and a record
// of the calling thread that nothing frees when the module unloads. The release is registered while the module
// loads, before the at-exit list exists, so it runs after the list (and its teardown of the lock).
constinit shared_ptr<mem_allocator> s_allocator;
// Changes once, from false to true with the allocator made; after that the allocator is read without the lock.
constinit std::atomic<bool> s_made{false};

} // namespace

shared_ptr<mem_allocator> default_allocator::instance()
{
    if (!s_made.load(std::memory_order_acquire))
    {
        const scoped_lock lock{singleton<critical_section>::instance()};
        if (!s_allocator.valid())
        {
            s_allocator.reset(new (std::nothrow) default_allocator);
            s_made.store(true, std::memory_order_release);
        }
    }
    return s_allocator;
}

void* default_allocator::allocate(uint32_t size)
{
    return std::malloc(size);
}

void default_allocator::deallocate(void* p, uint32_t)
{
    std::free(p);
}

} // namespace tarn
