#include "tarn/memory/mem_block"

#include "tarn/assert"

#include <cstring>
#include <new>

namespace tarn
{
namespace
{

constexpr char kSource[] = "tarn/src/memory/mem_block";

} // namespace

mem_block::mem_block(uint32_t capacity, const shared_ptr<mem_allocator>& allocator) : m_allocator{allocator}
{
    TARN_ASSERT_AT(m_allocator.valid(), "allocator", kSource, 30);
    m_start = static_cast<uint8_t*>(m_allocator->allocate(capacity));
    TARN_ASSERT_AT(m_start != nullptr, "m_start", kSource, 32);
    m_capacity = capacity;
    m_data = m_start;
    m_size = capacity;
}

mem_block::~mem_block()
{
    if (m_allocator.valid() && m_start)
        m_allocator->deallocate(m_start, m_capacity);
}

mem_block::mem_block(uint8_t* storage, uint32_t capacity, const shared_ptr<mem_allocator>& allocator)
    : m_allocator{allocator}, m_start{storage}, m_capacity{capacity}, m_data{storage}, m_size{capacity}
{
}

shared_ptr<mem_block> mem_block::create(uint32_t capacity, const shared_ptr<mem_allocator>& allocator)
{
    // The storage is had first, so that a size that cannot be given is an answer here, not the constructor's end.
    if (!allocator.valid())
        return {};
    auto* const storage = static_cast<uint8_t*>(allocator->allocate(capacity));
    if (!storage)
        return {};
    auto* const block = new (std::nothrow) mem_block{storage, capacity, allocator};
    if (!block)
    {
        allocator->deallocate(storage, capacity);
        return {};
    }
    return shared_ptr<mem_block>{block};
}

uint8_t* mem_block::data()
{
    const scoped_lock lock{m_lock};
    return m_data;
}

uint32_t mem_block::size()
{
    const scoped_lock lock{m_lock};
    return m_size;
}

bool mem_block::test(const void* p, uint32_t n) const
{
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(m_start);
    return address >= start && address - start <= m_capacity && n <= m_capacity - (address - start);
}

bool mem_block::set_data(void* p)
{
    const scoped_lock lock{m_lock};
    if (!test(p, 0))
        return false;
    m_data = static_cast<uint8_t*>(p);
    const uint32_t room = m_capacity - static_cast<uint32_t>(m_data - m_start);
    if (m_size > room)
        m_size = room;
    return true;
}

bool mem_block::set_size(uint32_t n)
{
    const scoped_lock lock{m_lock};
    if (!test(m_data, n))
        return false;
    m_size = n;
    return true;
}

bool mem_block::set_window(void* p, uint32_t n)
{
    const scoped_lock lock{m_lock};
    if (!test(p, n))
        return false;
    m_data = static_cast<uint8_t*>(p);
    m_size = n;
    return true;
}

void mem_block::reset()
{
    const scoped_lock lock{m_lock};
    m_data = m_start;
    m_size = m_capacity;
}

bool mem_block::write(const void* src, uint32_t n, bool resize)
{
    const scoped_lock lock{m_lock};
    const uint32_t room = m_capacity - static_cast<uint32_t>(m_data - m_start);
    if (n > m_size && !(resize && n <= room))
        return false;
    if (n > 0)
        std::memmove(m_data, src, n);
    if (resize)
        m_size = n;
    return true;
}

shared_ptr<mem_block> mem_block::clone()
{
    const scoped_lock lock{m_lock};
    shared_ptr<mem_block> copy = create(m_capacity, m_allocator);
    copy->write(m_start, m_capacity, true);
    return copy;
}

block_view::block_view(const shared_ptr<mem_block>& parent) : m_block{parent}
{
    TARN_ASSERT_AT(m_block.valid(), "m_block", kSource, 160);
    m_allocator = parent->allocator();
    m_start = parent->start();
    m_capacity = parent->capacity();
    m_data = parent->data();
    m_size = parent->size();
}

block_view::block_view(const shared_ptr<mem_block>& parent, void* p, uint32_t n) : m_block{parent}
{
    TARN_ASSERT_AT(m_block.valid(), "block", kSource, 171);
    TARN_ASSERT_AT(m_block->test(p, n), "block->test( data, size )", kSource, 172);
    m_start = parent->start();
    m_capacity = parent->capacity();
    m_data = static_cast<uint8_t*>(p);
    m_size = n;
}

block_view::~block_view()
{
    // The storage is the parent's: the base must not give it back.
    m_start = nullptr;
}

shared_ptr<mem_block> block_view::create(const shared_ptr<mem_block>& parent, void* p, uint32_t n)
{
    return shared_ptr<mem_block>{new (std::nothrow) block_view{parent, p, n}};
}

} // namespace tarn
