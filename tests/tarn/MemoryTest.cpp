#include "tarn/memory/mem_block"
#include "tests/support/Support.h"

#include <cstring>

namespace test
{
namespace
{

/// Counts what it hands out and takes back, and can be told to run dry.
class CountingAllocator : public tarn::mem_allocator
{
public:
    void* allocate(uint32_t size) override
    {
        if (dry)
            return nullptr;
        ++live;
        return ::operator new(size);
    }
    void deallocate(void* p, uint32_t) override
    {
        --live;
        ::operator delete(p);
    }
    bool pooled() override { return false; }
    bool exceeds(uint32_t) override { return false; }

    int live = 0;
    bool dry = false;
};

struct Pool
{
    CountingAllocator* counting = new CountingAllocator;
    tarn::shared_ptr<tarn::mem_allocator> allocator{counting};
    tarn::block_pool pool;
};

TEST(BlockPool, GrowsByExactBlocksAndHandsOutFirstFitFromTheFront)
{
    Pool fixture;
    tarn::block_pool& pool = fixture.pool;
    pool.reset(fixture.allocator, 20480, 20);
    EXPECT_EQ(pool.block_count(), 20u);
    EXPECT_EQ(pool.free_count(), 20u);
    EXPECT_EQ(pool.total_size(), 409600u);
    EXPECT_EQ(pool.allocator().get(), fixture.allocator.get());

    tarn::shared_ptr<tarn::mem_block> large = pool.allocate(30000);
    ASSERT_TRUE(large.valid());
    EXPECT_EQ(large->capacity(), 30000u);
    EXPECT_EQ(pool.total_size(), 439600u);
    EXPECT_EQ(pool.free_count(), 20u);
    large->set_window(large->start() + 10, 5);
    EXPECT_TRUE(pool.release(large));
    EXPECT_FALSE(pool.release(large)) << "released twice";
    EXPECT_EQ(large->data(), large->start()) << "a released block's window is the whole storage";
    EXPECT_EQ(large->size(), 30000u);

    tarn::shared_ptr<tarn::mem_block> small = pool.allocate(100);
    EXPECT_EQ(small->capacity(), 20480u) << "released blocks go to the back";
    EXPECT_EQ(pool.block_count(), 21u);

    for (int taken = 0; taken < 19; ++taken)
        pool.allocate(20480);
    EXPECT_EQ(pool.allocate(20000).get(), large.get()) << "the last free block is the large one";
    EXPECT_EQ(pool.free_count(), 0u);
    pool.release_all();
    EXPECT_EQ(pool.free_count(), 21u);
}

TEST(BlockPool, BlocksOfAnotherPoolOrDroppedByAResetAreRefusedAndFreedByTheirLastUser)
{
    Pool fixture;
    fixture.pool.reset(fixture.allocator, 1000, 2);
    tarn::block_pool other;
    other.reset(fixture.allocator, 1000, 1);
    const tarn::shared_ptr<tarn::mem_block> foreign = other.allocate(10);
    EXPECT_FALSE(fixture.pool.release(foreign));
    EXPECT_FALSE(fixture.pool.release({}));

    tarn::shared_ptr<tarn::mem_block> held = fixture.pool.allocate(10);
    fixture.pool.reset(fixture.allocator, 500, 1);
    EXPECT_EQ(fixture.pool.block_count(), 1u);
    EXPECT_EQ(fixture.pool.total_size(), 500u);
    EXPECT_FALSE(fixture.pool.release(held));
    EXPECT_EQ(fixture.counting->live, 3);
    held = {};
    EXPECT_EQ(fixture.counting->live, 2);
}

TEST(MemBlock, WindowsThatDoNotFitAreRefusedWithoutChange)
{
    Pool fixture;
    const auto block = tarn::mem_block::create(200, fixture.allocator);
    uint8_t* const start = block->start();
    ASSERT_TRUE(block->set_size(50));

    const Bytes source = RandomBytes(100, 3);
    EXPECT_FALSE(block->write(source.data(), 100, false));
    EXPECT_EQ(block->size(), 50u);
    EXPECT_TRUE(block->write(source.data(), 100, true));
    EXPECT_EQ(block->size(), 100u);
    EXPECT_EQ(std::memcmp(start, source.data(), 100), 0);

    ASSERT_TRUE(block->set_data(start + 150));
    EXPECT_EQ(block->size(), 50u) << "the window is cut at the end";
    EXPECT_FALSE(block->write(source.data(), 60, true));
    EXPECT_TRUE(block->set_data(start + 200));
    EXPECT_EQ(block->size(), 0u);
    EXPECT_FALSE(block->set_data(start + 201));
    EXPECT_FALSE(block->set_data(start - 1));
    EXPECT_EQ(block->data(), start + 200);
    EXPECT_FALSE(block->set_window(start + 100, 101));
    EXPECT_FALSE(block->set_size(1));
    EXPECT_TRUE(block->set_window(start + 100, 100));
    block->reset();
    EXPECT_EQ(block->data(), start);
    EXPECT_EQ(block->size(), 200u);
}

TEST(MemBlock, ClonesCopyTheStorageAndViewsLeaveTheirParentsStorage)
{
    Pool fixture;
    const auto block = tarn::mem_block::create(64, fixture.allocator);
    const Bytes source = RandomBytes(64, 9);
    block->write(source.data(), 64, false);
    block->set_window(block->start() + 8, 8);

    const auto copy = block->clone();
    EXPECT_NE(copy->start(), block->start());
    EXPECT_EQ(copy->size(), 64u);
    EXPECT_EQ(std::memcmp(copy->start(), source.data(), 64), 0);
    EXPECT_EQ(fixture.counting->live, 2);

    {
        const tarn::block_view whole{block};
        EXPECT_EQ(const_cast<tarn::block_view&>(whole).data(), block->start() + 8);
        auto view = tarn::block_view::create(block, block->start() + 60, 4);
        EXPECT_EQ(view->data(), block->start() + 60);
        EXPECT_EQ(view->size(), 4u);
    }
    EXPECT_EQ(fixture.counting->live, 2);
    EXPECT_EQ(std::memcmp(block->start(), source.data(), 64), 0);
}

TEST(BlockPool, AnswersASizeItsAllocatorCannotGiveWithAnEmptyBlock)
{
    // A block made directly ends the process without storage; one asked of the pool, whose size a stream sets, does
    // not.
    Pool fixture;
    fixture.pool.reset(fixture.allocator, 64, 1);
    fixture.counting->dry = true;
    EXPECT_FALSE(fixture.pool.allocate(1000).valid());
    EXPECT_FALSE(tarn::mem_block::create(1000, fixture.allocator).valid());
    EXPECT_FALSE(tarn::mem_block::create(1000, {}).valid());
    EXPECT_EQ(fixture.pool.block_count(), 1u);
    EXPECT_EQ(fixture.pool.total_size(), 64u);
    EXPECT_TRUE(fixture.pool.allocate(64).valid()) << "the free block still serves";
}

TEST(MemBlockDeathTest, BlocksWithoutStorageAndViewsOutsideTheirParentEndTheProcess)
{
    Pool fixture;
    const auto block = tarn::mem_block::create(64, fixture.allocator);
    EXPECT_DEATH(tarn::mem_block(8, {}), "assertion failed: allocator, file tarn/src/memory/mem_block, line 30\n");
    fixture.counting->dry = true;
    EXPECT_DEATH(tarn::mem_block(8, fixture.allocator), "m_start, file tarn/src/memory/mem_block, line 32");
    EXPECT_DEATH(tarn::block_view{tarn::shared_ptr<tarn::mem_block>{}},
                 "m_block, file tarn/src/memory/mem_block, line 160");
    EXPECT_DEATH(tarn::block_view(block, block->start() + 60, 5),
                 "block->test\\( data, size \\), file tarn/src/memory/mem_block, line 172");
}

} // namespace
} // namespace test
