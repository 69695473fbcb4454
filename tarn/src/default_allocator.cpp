#include "tarn/memory/mem_allocator"

#include "tarn/utils/critical_section"
#include "tarn/utils/singleton"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tarn
{

shared_ptr<mem_allocator> default_allocator::instance()
{
    // Made before the at-exit list exists, so released after the list has run (and torn the lock down).
    static shared_ptr<mem_allocator> s_allocator;
    // The static changes once, from empty to the allocator; after that it is read without the lock.
    static std::atomic<bool> s_made{false};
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
