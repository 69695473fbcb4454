#include "player/nimbrel/Snapshot.h"
#include "player/nimbrel/DecodedFrame.h"
#include "tests/player/nimbrel/JpegFile.h"
#include "tests/player/nimbrel/Picture.h"
#include "tests/support/Support.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace
{
/// While set, this thread's allocations of 1 MiB or more fail, as they do in a host whose memory is spent.
thread_local bool t_refuseLargeBlocks = false;
} // namespace

void* operator new(std::size_t size)
{
    if (t_refuseLargeBlocks && size >= (std::size_t{1} << 20))
        throw std::bad_alloc{};
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc{};
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace test
{
namespace
{

struct TablesDeleter
{
    void operator()(int32_t* tables) const { FreeYuvTables(tables); }
};
using Tables = std::unique_ptr<int32_t, TablesDeleter>;

std::string TempPath(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string{folder} + name;
}

uint32_t Little(const Bytes& bytes, size_t offset, int size)
{
    uint32_t value = 0;
    for (int index = size - 1; index >= 0; --index)
        value = value << 8 | bytes[offset + index];
    return value;
}

/// The same picture packed as UYVY, the other layout a frame slot holds.
struct PackedPicture
{
    explicit PackedPicture(const Picture& planar) : bytes(size_t(planar.frame.width) * 2 * planar.frame.height)
    {
        frame = planar.frame;
        frame.format = kFormatUyvy;
        frame.stride_y = frame.width * 2;
        for (int row = 0; row < frame.height; ++row)
            for (int x = 0; x < frame.width; x += 2)
            {
                uint8_t* pair = bytes.data() + row * frame.stride_y + x * 2;
                pair[0] = planar.U(x / 2, row / 2);
                pair[1] = planar.Y(x, row);
                pair[2] = planar.V(x / 2, row / 2);
                pair[3] = planar.Y(x + 1, row);
            }
        frame.plane_y = bytes.data();
    }

    Bytes bytes;
    DecodedFrame frame{};
};

class Snapshot : public testing::Test
{
protected:
    Tables tables{BuildYuvTables()};
};

TEST_F(Snapshot, ABmpHoldsTheRowsBottomUpWithTheirPadding)
{
    // A width that is not a multiple of 4: rows of 1050 pixel bytes and 2 bytes of padding.
    const Picture picture{
        350, 6, [](int plane, int x, int y) { return static_cast<uint8_t>(plane == 0 ? 40 * y + (x % 2) : 128); }};
    const std::string path = TempPath("snapshot.bmp");
    ASSERT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, &picture.frame, tables.get()), 0);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 54u + 1052 * 6);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Little(file, 2, 4), 54u + 1052 * 6);
    EXPECT_EQ(Little(file, 10, 4), 54u);
    EXPECT_EQ(Little(file, 14, 4), 40u);
    EXPECT_EQ(Little(file, 18, 4), 350u);
    EXPECT_EQ(Little(file, 22, 4), 6u);
    EXPECT_EQ(Little(file, 26, 2), 1u);
    EXPECT_EQ(Little(file, 28, 2), 24u);
    EXPECT_EQ(Little(file, 34, 4), 1052u * 6);
    for (int stored = 0; stored < 6; ++stored)
    {
        const int row = 5 - stored; // grey: B = G = R = Y
        const size_t line = 54 + stored * 1052;
        EXPECT_EQ(file[line], 40 * row);
        EXPECT_EQ(file[line + 3], 40 * row + 1);
        EXPECT_EQ(file[line + 1050], 0);
        EXPECT_EQ(file[line + 1051], 0);
    }
    DeleteFileA(path.c_str());
}

TEST_F(Snapshot, ConvertsBothLayoutsAlikeAndClamps)
{
    struct Case
    {
        uint8_t y, u, v;
        uint8_t r, g, b;
    };
    // R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128), each share
    // truncated toward zero.
    const Case cases[] = {
        {100, 128, 128, 100, 100, 100}, {100, 128, 200, 200, 49, 100}, {100, 60, 128, 100, 123, 0},
        {255, 128, 255, 255, 165, 255}, {0, 0, 128, 0, 44, 0},         {16, 240, 110, 0, 0, 214},
    };
    for (const Case& c : cases)
    {
        const Picture planar{2, 2, [&](int plane, int, int) { return plane == 0 ? c.y : plane == 1 ? c.u : c.v; }};
        const PackedPicture packed{planar};
        for (const DecodedFrame* frame : {&planar.frame, &packed.frame})
        {
            uint8_t rgb[6] = {};
            ASSERT_TRUE(ConvertRow(*frame, 1, tables.get(), rgb, false));
            EXPECT_EQ(rgb[0], c.r) << int{c.y} << "," << int{c.u} << "," << int{c.v} << " as " << frame->format;
            EXPECT_EQ(rgb[1], c.g) << int{c.y} << "," << int{c.u} << "," << int{c.v} << " as " << frame->format;
            EXPECT_EQ(rgb[2], c.b) << int{c.y} << "," << int{c.u} << "," << int{c.v} << " as " << frame->format;
        }
    }
}

TEST_F(Snapshot, AJpegKeepsRedOnTheLeftAndBlueOnTheRight)
{
    const Picture planar{64, 32, [](int plane, int x, int) {
                             const bool left = x < (plane == 0 ? 32 : 16);
                             return static_cast<uint8_t>(plane == 0   ? (left ? 81 : 41)
                                                         : plane == 1 ? (left ? 90 : 240)
                                                                      : (left ? 240 : 110));
                         }};
    const PackedPicture packed{planar};
    for (const DecodedFrame* frame : {&planar.frame, &packed.frame})
    {
        const std::string path = TempPath("snapshot.jpg");
        ASSERT_EQ(WriteSnapshot(path.c_str(), kSnapshotJpeg, frame, tables.get()), 0);
        int width = 0, height = 0;
        const Bytes rgb = DecodeJpeg(path, &width, &height);
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 32);
        const uint8_t* left = &rgb[(16 * 64 + 8) * 3];
        const uint8_t* right = &rgb[(16 * 64 + 56) * 3];
        EXPECT_GT(left[0], 200) << "red";
        EXPECT_LT(left[2], 60);
        EXPECT_GT(right[2], 200) << "blue";
        EXPECT_LT(right[0], 60);
        DeleteFileA(path.c_str());
    }
}

TEST_F(Snapshot, WhatCannotBeWrittenLeavesAnExistingFileAlone)
{
    const std::string path = TempPath("kept.bmp");
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("keep me", file);
    std::fclose(file);
    const Picture picture{16, 16, [](int, int, int) { return uint8_t{128}; }};
    Picture unknown = picture;
    unknown.frame.format = kFormatI420;
    Picture huge{16, 16, [](int, int, int) { return uint8_t{128}; }};
    huge.frame.width = 1024;
    huge.frame.height = 1024; // more than either image buffer holds

    EXPECT_EQ(WriteSnapshot(path.c_str(), 3, &picture.frame, tables.get()), -1);
    EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, nullptr, tables.get()), -1);
    EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, &unknown.frame, tables.get()), -1);
    EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, &huge.frame, tables.get()), -1);
    EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotJpeg, &huge.frame, tables.get()), -1);
    const Bytes kept = ReadFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    DeleteFileA(path.c_str());

    const std::string nowhere = TempPath("no such folder\\snapshot.bmp");
    EXPECT_EQ(WriteSnapshot(nowhere.c_str(), kSnapshotBmp, &picture.frame, tables.get()), -1);
    EXPECT_EQ(WriteSnapshot(nowhere.c_str(), kSnapshotJpeg, &picture.frame, tables.get()), -1);
}

TEST_F(Snapshot, WithoutMemoryAnswersMinusOneAndLeavesAnExistingFileAlone)
{
    const std::string path = TempPath("kept without memory.bmp");
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs("keep me", file);
    std::fclose(file);
    const Picture picture{720, 576, [](int, int, int) { return uint8_t{128}; }};
    struct Refusal
    {
        Refusal() { t_refuseLargeBlocks = true; }
        ~Refusal() { t_refuseLargeBlocks = false; }
    };
    {
        const Refusal refusal;
        EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, &picture.frame, tables.get()), -1);
        EXPECT_EQ(WriteSnapshot(path.c_str(), kSnapshotJpeg, &picture.frame, tables.get()), -1);
    }
    const Bytes kept = ReadFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    DeleteFileA(path.c_str());
}

TEST_F(Snapshot, AFullSizePictureFitsTheBmp)
{
    const Picture picture{720, 576, [](int, int, int) { return uint8_t{128}; }};
    const std::string path = TempPath("full.bmp");
    ASSERT_EQ(WriteSnapshot(path.c_str(), kSnapshotBmp, &picture.frame, tables.get()), 0);
    EXPECT_EQ(ReadFile(path).size(), 54u + 2160 * 576);
    DeleteFileA(path.c_str());
}

} // namespace
} // namespace test
