#include "tarn/memory/mem_block"

#include <algorithm>

namespace tarn
{

block_pool::~block_pool()
{
    m_used.clear();
    m_free.clear();
}

void block_pool::reset(const shared_ptr<mem_allocator>& allocator, uint32_t block_size, uint32_t count)
{
    const scoped_lock lock{m_lock};
    m_used.clear();
    m_free.clear();
    m_total = 0;
    m_allocator = allocator;
    for (uint32_t made = 0; made < count; ++made)
    {
        shared_ptr<mem_block> block = mem_block::create(block_size, m_allocator);
        if (!block.valid())
            continue;
        m_free.push_back(block);
        m_total += block_size;
    }
}

shared_ptr<mem_block> block_pool::allocate(uint32_t n)
{
    const scoped_lock lock{m_lock};
    const auto found =
        std::ranges::find_if(m_free, [n](const shared_ptr<mem_block>& block) { return block->capacity() >= n; });
    shared_ptr<mem_block> block;
    if (found != m_free.end())
    {
        block = *found;
        m_free.erase(found);
    }
    else
    {
        block = mem_block::create(n, m_allocator);
        if (!block.valid())
            return block;
        m_total += n;
    }
    m_used.push_back(block);
    return block;
}

bool block_pool::release(const shared_ptr<mem_block>& block)
{
    const scoped_lock lock{m_lock};
    const auto found =
        std::ranges::find_if(m_used, [&](const shared_ptr<mem_block>& used) { return used.get() == block.get(); });
    if (!block.valid() || found == m_used.end())
        return false;
    block->reset();
    m_free.splice(m_free.end(), m_used, found);
    return true;
}

void block_pool::release_all()
{
    const scoped_lock lock{m_lock};
    m_free.splice(m_free.end(), m_used);
}

shared_ptr<mem_allocator> block_pool::allocator()
{
    const scoped_lock lock{m_lock};
    return m_allocator;
}

uint32_t block_pool::block_count()
{
    const scoped_lock lock{m_lock};
    return static_cast<uint32_t>(m_free.size() + m_used.size());
}

uint32_t block_pool::free_count()
{
    const scoped_lock lock{m_lock};
    return static_cast<uint32_t>(m_free.size());
}

uint32_t block_pool::total_size()
{
    const scoped_lock lock{m_lock};
    return m_total;
}

} // namespace tarn
