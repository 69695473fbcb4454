#include "codecs/hi_h264dec/HiH264Dec.h"
#include "tests/support/Support.h"
#include "win/Module.h"

#include <algorithm>
#include <random>

namespace test
{
namespace
{

constexpr size_t kUnitBuffer = HI_H264_AU_BUFFER_SIZE;

/// The library as a caller loads it.
struct Library
{
    win::Library module{win::LoadLibraryAt(BinPath("hi_h264dec.dll").c_str())};
    decltype(&HI_H264DEC_Create) create = win::FindExport<decltype(create)>(module.Get(), "HI_H264DEC_Create");
    decltype(&HI_H264DEC_Release) release = win::FindExport<decltype(release)>(module.Get(), "HI_H264DEC_Release");
    decltype(&HI_BITSTREAM_load_AU) load = win::FindExport<decltype(load)>(module.Get(), "HI_BITSTREAM_load_AU");
    decltype(&HI_H264DEC_DecodeAu) decode = win::FindExport<decltype(decode)>(module.Get(), "HI_H264DEC_DecodeAu");
};

/// A decoder input as the play ports keep one, with a guard band behind the access-unit buffer.
struct Input
{
    static constexpr size_t kGuard = 64;

    explicit Input(size_t capacity) : bytes(capacity), unit(kUnitBuffer + kGuard, 0xA5)
    {
        stream = {bytes.data(), bytes.data(), bytes.data(), unit.data(), 0, 0};
    }

    void Append(std::span<const uint8_t> data)
    {
        ASSERT_LE(stream.end + data.size(), bytes.data() + bytes.size());
        stream.end = std::copy(data.begin(), data.end(), stream.end);
    }

    Bytes Unit() const { return {unit.begin(), unit.begin() + stream.unitLength}; }
    bool GuardIntact() const
    {
        return std::all_of(unit.end() - kGuard, unit.end(), [](uint8_t byte) { return byte == 0xA5; });
    }

    Bytes bytes;
    Bytes unit;
    H264Bitstream stream;
};

/// A NAL unit behind a four-byte start code: its header byte, then `size` bytes of `fill`.
Bytes Nal(uint8_t header, size_t size = 8, uint8_t fill = 0x88)
{
    Bytes nal{0, 0, 0, 1, header};
    nal.insert(nal.end(), size, fill);
    return nal;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Slice headers: 0x88 codes first_mb_in_slice 0 (a new picture), 0x48 a later slice of the same picture.
const Bytes kSps = Nal(0x67), kPps = Nal(0x68), kSei = Nal(0x06), kDelimiter = Nal(0x09, 1, 0xF0);
const Bytes kIdr = Nal(0x65), kSlice = Nal(0x41), kLaterSlice = Nal(0x41, 8, 0x48);

TEST(H264Loader, CutsAccessUnitsWhereTheNextPictureBegins)
{
    Library library;
    const std::vector<Bytes> units = {
        Join({kSps, kPps, kIdr}),   Join({kSlice, kLaterSlice, kLaterSlice}), Join({kSei, kSlice}),
        Join({kDelimiter, kSlice}), Join({kSps, kPps, kIdr, Nal(0x0A, 0)}), // an end of sequence belongs to the unit it
                                                                            // ends
    };
    Input input{1 << 16};
    for (const Bytes& unit : units)
        input.Append(unit);
    input.Append(kSlice);
    for (const Bytes& unit : units)
    {
        ASSERT_EQ(library.load(&input.stream), HI_H264_LOAD_OK);
        EXPECT_EQ(input.Unit(), unit);
    }
    // The last slice waits for its successor, also when asked again.
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_NEED_MORE);
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_NEED_MORE);
    input.Append(kIdr);
    ASSERT_EQ(library.load(&input.stream), HI_H264_LOAD_OK);
    EXPECT_EQ(input.Unit(), kSlice);
}

TEST(H264Loader, PassesOverBytesAheadOfTheFirstStartCode)
{
    Library library;
    Input input{1 << 16};
    input.Append(Bytes{0x12, 0x34, 0x56, 0x00, 0x00});
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_NEED_MORE);
    EXPECT_EQ(input.stream.read, input.stream.end - 2) << "two bytes may begin a start code";
    input.Append(Join({Bytes{0x01, 0x65, 0x88}, kSlice}));
    ASSERT_EQ(library.load(&input.stream), HI_H264_LOAD_OK);
    EXPECT_EQ(input.Unit(), (Bytes{0x00, 0x00, 0x01, 0x65, 0x88}));
}

TEST(H264Loader, NeverWritesPastTheUnitBuffer)
{
    Library library;
    // One unit of exactly the buffer's size fits; one byte more is passed over whole.
    const Bytes fits = Join({kSps, Nal(0x65, kUnitBuffer - kSps.size() - 5)});
    const Bytes tooLong = Nal(0x65, kUnitBuffer - 4);
    Input input{1 << 20};
    for (const Bytes& part : {fits, tooLong, kIdr, kSlice})
        input.Append(part);
    ASSERT_EQ(library.load(&input.stream), HI_H264_LOAD_OK);
    EXPECT_EQ(input.stream.unitLength, kUnitBuffer);
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_SKIPPED);
    ASSERT_EQ(library.load(&input.stream), HI_H264_LOAD_OK);
    EXPECT_EQ(input.Unit(), kIdr);
    EXPECT_TRUE(input.GuardIntact());

    // A unit whose end has not come is given up once it cannot fit, so that the input never stalls.
    Input endless{1 << 20};
    endless.Append(Nal(0x65, 2 * kUnitBuffer));
    EXPECT_EQ(library.load(&endless.stream), HI_H264_LOAD_SKIPPED);
    EXPECT_EQ(endless.stream.end - endless.stream.read, 2);
    Input manySlices{1 << 20};
    for (int i = 0; i < 12000; ++i)
        manySlices.Append(i == 0 ? kIdr : kLaterSlice);
    EXPECT_EQ(library.load(&manySlices.stream), HI_H264_LOAD_SKIPPED);
    EXPECT_GT(manySlices.stream.read, manySlices.stream.base + kUnitBuffer);
    EXPECT_TRUE(endless.GuardIntact() && manySlices.GuardIntact());
}

TEST(H264Loader, RefusesABrokenCursor)
{
    Library library;
    Input input{16};
    EXPECT_EQ(library.load(nullptr), HI_H264_LOAD_INVALID);
    input.stream.read = input.stream.end + 1;
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_INVALID);
    input.stream.read = input.stream.base;
    input.stream.unitBuffer = nullptr;
    EXPECT_EQ(library.load(&input.stream), HI_H264_LOAD_INVALID);
}

/// Appends a stream in pieces of random size, and decodes every unit the loader cuts: planar 4:2:0 bytes in the
/// form in which the ffmpeg program writes them.
Bytes DecodeInPieces(const Library& library, const Bytes& stream, size_t largestPiece, uint32_t seed)
{
    const H264DecAttr attributes{0, 1, 0};
    const HI_H264DEC_HANDLE decoder = library.create(&attributes);
    EXPECT_TRUE(decoder);
    Input input{stream.size()};
    std::mt19937 random{seed};
    Bytes pictures;
    H264DecPicture picture{};
    for (size_t offset = 0; offset < stream.size();)
    {
        const size_t size = std::min(stream.size() - offset, 1 + random() % largestPiece);
        input.Append({stream.data() + offset, size});
        offset += size;
        while (library.load(&input.stream) == HI_H264_LOAD_OK)
        {
            EXPECT_EQ(library.decode(decoder, input.unit.data(), input.stream.unitLength, &picture), 0);
            if (!picture.ready)
                continue;
            EXPECT_EQ(picture.field, 0);
            const uint8_t* planes[] = {picture.y, picture.u, picture.v};
            for (int plane = 0; plane < 3; ++plane)
            {
                const int32_t stride = plane == 0 ? picture.lumaStride : picture.chromaStride;
                const int32_t width = plane == 0 ? picture.width : picture.width / 2;
                for (int32_t row = 0; row < (plane == 0 ? picture.height : picture.height / 2); ++row)
                    pictures.insert(pictures.end(), planes[plane] + row * stride, planes[plane] + row * stride + width);
            }
            picture.ready = 0;
        }
    }
    library.release(decoder);
    return pictures;
}

TEST(H264Decoder, DecodesAStreamCutAnywhereAsFfmpegDoes)
{
    Library library;
    constexpr size_t kPicture = 176 * 144 * 3 / 2;
    const Bytes stream = ReadMedia("h264dec-clip.h264");
    const Bytes expected = ReadMedia("h264dec-clip.h264.yuv");
    ASSERT_EQ(expected.size(), 50 * kPicture);
    for (const size_t largest : {size_t{7}, size_t{5000}, stream.size()})
    {
        // The last unit waits for a successor that never comes.
        const Bytes pictures = DecodeInPieces(library, stream, largest, 3);
        EXPECT_EQ(pictures.size(), 49 * kPicture) << "pieces of up to " << largest;
        EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), expected.begin())) << "pieces of up to " << largest;
    }

    // With B pictures the decoder holds some back for reordering; what comes out is still in display order.
    const Bytes reordered = DecodeInPieces(library, ReadMedia("av-clip.h264"), 999, 5);
    const Bytes reorderedExpected = ReadMedia("av-clip.h264.yuv");
    EXPECT_GE(reordered.size(), 46 * kPicture);
    EXPECT_TRUE(std::equal(reordered.begin(), reordered.end(), reorderedExpected.begin()));
}

TEST(H264Decoder, SurvivesDamagedUnitsAndRefusesBadArguments)
{
    Library library;
    const H264DecAttr unknown{7, 1, 0};
    EXPECT_FALSE(library.create(nullptr));
    EXPECT_FALSE(library.create(&unknown));
    library.release(nullptr);

    const H264DecAttr attributes{0, 1, 0};
    const HI_H264DEC_HANDLE decoder = library.create(&attributes);
    ASSERT_TRUE(decoder);
    H264DecPicture picture{};
    EXPECT_EQ(library.decode(nullptr, kIdr.data(), 4, &picture), -1);
    EXPECT_EQ(library.decode(decoder, nullptr, 4, &picture), -1);
    EXPECT_EQ(library.decode(decoder, kIdr.data(), 4, nullptr), -1);
    for (uint32_t seed = 0; seed < 20; ++seed)
    {
        const Bytes noise = Join({kSps, RandomBytes(300, seed), kIdr, RandomBytes(3000, seed + 100)});
        library.decode(decoder, noise.data(), static_cast<uint32_t>(noise.size()), &picture);
    }
    // The decoder still decodes a good stream afterwards.
    const Bytes stream = ReadMedia("h264dec-clip.h264");
    Input input{stream.size()};
    input.Append(stream);
    int pictures = 0;
    while (library.load(&input.stream) == HI_H264_LOAD_OK)
    {
        picture.ready = 0;
        library.decode(decoder, input.unit.data(), input.stream.unitLength, &picture);
        pictures += picture.ready ? 1 : 0;
    }
    EXPECT_GE(pictures, 45);
    library.release(decoder);
}

} // namespace
} // namespace test
