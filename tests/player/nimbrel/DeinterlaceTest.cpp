/*
 * Tests the deinterlacing filters at three levels: whole filters through Process, the motion
 * deinterlacer by itself, and the row and block kernels. Pictures are compact 4:2:0 buffers that
 * Interlace weaves from two moments, Deinterlace sends through a filter and Gather copies back
 * out, so that LumaPsnr or a byte comparison can judge them. The vector code is held to the bytes
 * of the plain code on the same input. The motion filter works from the previous frame, so its
 * tests feed one filter consecutive frames and ask less of the first.
 */
#include "player/nimbrel/Deinterlace.h"
#include "player/nimbrel/CpuFeatures.h"
#include "player/nimbrel/MotionDeinterlacer.h"
#include "tests/player/nimbrel/GuardedBuffer.h"
#include "tests/support/Support.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace test
{
namespace
{

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr size_t kLuma = size_t{kWidth} * kHeight;
// Luma is 720 × 576 = 414720 bytes and the two quarter-size chroma planes bring the picture to
// 622080.
constexpr size_t kPicture = kLuma * 3 / 2;

struct FilterDeleter
{
    void operator()(DeintFilter* filter) const { filter->Release(); }
};
using Filter = std::unique_ptr<DeintFilter, FilterDeleter>;

// A failed creation is reported here but does not end the test; the caller then holds an empty
// Filter.
Filter Create(int index)
{
    DeintFilter* filter = nullptr;
    EXPECT_EQ(deint_create_filter(index, &filter), 0);
    return Filter{filter};
}

/// A compact 720 × 576 planar 4:2:0 picture, as the ffmpeg program writes them.
struct Frame
{
    Frame() : bytes(kPicture) {}
    explicit Frame(Bytes data) : bytes(std::move(data)) {}

    // U begins at 414720 and V at 518400. The pointers lead into `bytes`, so they hold only until
    // that vector is resized or replaced.
    DeintPlanes Planes() { return {bytes.data(), bytes.data() + kLuma, bytes.data() + kLuma * 5 / 4}; }
    uint8_t* Row(int plane, int row)
    {
        const int width = plane == 0 ? kWidth : kWidth / 2;
        return Planes().y + (plane == 0 ? 0 : plane == 1 ? kLuma : kLuma * 5 / 4) + size_t(row) * width;
    }

    Bytes bytes;
};

/// Even lines of every plane from `top`, odd ones from `bottom`: the interlaced frame of two progressive moments.
Frame Interlace(Frame& top, Frame& bottom)
{
    Frame frame;
    for (int plane = 0; plane < 3; ++plane)
    {
        const int width = plane == 0 ? kWidth : kWidth / 2;
        const int rows = plane == 0 ? kHeight : kHeight / 2;
        for (int row = 0; row < rows; ++row)
            std::memcpy(frame.Row(plane, row), (row % 2 ? bottom : top).Row(plane, row), width);
    }
    return frame;
}

/// The output planes of a filter, as a compact picture.
Frame Gather(const DeintPlanes& planes, int height = kHeight)
{
    // Copied because the planes are the filter's own, and a later Process may return the same
    // memory. The copy assumes lines without padding and takes the height from the caller: 288
    // lines would give 311040 bytes.
    Frame frame;
    frame.bytes.resize(kWidth * height * 3 / 2);
    std::memcpy(frame.bytes.data(), planes.y, size_t{kWidth} * height);
    std::memcpy(frame.bytes.data() + kWidth * height, planes.u, size_t{kWidth} / 2 * height / 2);
    std::memcpy(frame.bytes.data() + kWidth * height * 5 / 4, planes.v, size_t{kWidth} / 2 * height / 2);
    return frame;
}

double LumaPsnr(Frame& a, Frame& b)
{
    // Equal pictures would divide by zero and count as 99 dB. If every sample were off by 1, the
    // sum would equal kLuma and the result be about 48.1 dB.
    double sum = 0;
    for (size_t index = 0; index < kLuma; ++index)
    {
        const double d = double(a.bytes[index]) - b.bytes[index];
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * kLuma / sum);
}

/// Each odd line a copy of the even line above it.
Frame LineDoubled(Frame& frame)
{
    Frame doubled = frame;
    for (int plane = 0; plane < 3; ++plane)
    {
        const int width = plane == 0 ? kWidth : kWidth / 2;
        const int rows = plane == 0 ? kHeight : kHeight / 2;
        for (int row = 1; row < rows; row += 2)
            std::memcpy(doubled.Row(plane, row), doubled.Row(plane, row - 1), width);
    }
    return doubled;
}

// Passes one frame through a filter that may carry state from the frame before, so the order of
// calls matters. Without a result it returns a black-level zero luma picture, and the comparisons
// that follow still run.
Frame Deinterlace(DeintFilter& filter, Frame& frame)
{
    const DeintFormat format{kWidth, kHeight, kWidth, 0};
    const DeintPlanes source = frame.Planes();
    DeintFormat out{};
    DeintPlanes* result = nullptr;
    EXPECT_EQ(filter.Process(&format, &source, &out, &result), 0);
    EXPECT_EQ(out.height, kHeight);
    return result ? Gather(*result) : Frame{};
}

/// The ffmpeg program's picture `index` of the panning clip (one still picture moving 2 pixels left and up per field).
Frame Progressive(const Bytes& clip, int index)
{
    return Frame{Bytes(clip.begin() + index * kPicture, clip.begin() + (index + 1) * kPicture)};
}

// Twelve progressive pictures make six interlaced frames: frame 2 takes its even lines from
// picture 4 and its odd ones from picture 5. The output is measured against the top picture, whose
// even lines are already in the frame, so the score depends on how well the odd lines are rebuilt.
TEST(MotionCompensatingFilter, AMovingPictureLosesItsCombingAndComesCloserToItsSourceThanLineDoubling)
{
    const Bytes clip = ReadMedia("deint-pan.yuv");
    ASSERT_EQ(clip.size(), 12 * kPicture);
    const Filter filter = Create(0);
    ASSERT_TRUE(filter);
    for (int index = 0; index < 6; ++index)
    {
        Frame top = Progressive(clip, 2 * index), bottom = Progressive(clip, 2 * index + 1);
        Frame interlaced = Interlace(top, bottom);
        Frame output = Deinterlace(*filter, interlaced);
        Frame doubled = LineDoubled(interlaced);
        const double woven = LumaPsnr(interlaced, top), doubling = LumaPsnr(doubled, top),
                     compensated = LumaPsnr(output, top);
        SCOPED_TRACE(testing::Message() << "frame " << index << ": woven " << woven << " dB, line doubling " << doubling
                                        << " dB, deinterlaced " << compensated << " dB");
        // A gain of 3 dB means half the squared error, and 6 dB about a quarter. Above 50 dB the
        // mean squared error is below 0.65.
        EXPECT_GT(compensated, woven + 3);
        // From the second frame on there is a previous one to compensate from.
        if (index > 0)
        {
            EXPECT_GT(compensated, doubling + 6);
            EXPECT_GT(compensated, 50) << "an exact pan is followed to the edges";
        }
    }
}

TEST(MotionCompensatingFilter, AStillPictureKeepsEveryLine)
{
    const Bytes clip = ReadMedia("deint-pan.yuv");
    ASSERT_EQ(clip.size(), 12 * kPicture);
    const Filter filter = Create(0);
    Frame still = Progressive(clip, 0);
    for (int index = 0; index < 3; ++index)
    {
        Frame output = Deinterlace(*filter, still);
        // The first frame has no predecessor to confirm that nothing moves, so exact bytes are
        // asked only from the second on.
        if (index > 0)
        {
            EXPECT_TRUE(output.bytes == still.bytes) << "frame " << index;
        }
    }
}

TEST(MotionCompensatingFilter, TheVectorCodeGivesThePlainCodesBytes)
{
    const Bytes clip = ReadMedia("deint-pan.yuv");
    ASSERT_EQ(clip.size(), 12 * kPicture);
    // A width that leaves partial blocks, and noise that makes matches poor in places.
    constexpr int width = 708, height = 570;
    const int pitches[3] = {width + 12, (width + 12) / 2, (width + 12) / 2};
    // The two differ only in the first argument of Init. Both must be given the same frames in the
    // same order, as each result can depend on earlier ones.
    MotionDeinterlacer* deinterlacers[2] = {MotionDeinterlacer::Create(), MotionDeinterlacer::Create()};
    for (int index = 0; index < 2; ++index)
        ASSERT_TRUE(
            deinterlacers[index]->Init(index == 1, true, false, 0, -1, 5, 0, &width, &height, pitches, pitches));
    const Bytes noise = RandomBytes(kPicture, 3);
    for (int frame = 1; frame <= 4; ++frame)
    {
        // Luma takes 720 × 570 = 410400 bytes and each chroma plane has room for 360 × 570 =
        // 205200, which makes twice the luma in all.
        Bytes source(size_t(pitches[0]) * height * 2);
        // Frame 3 alone gets noise of 0 to 63, wrapping at 8 bits; frame 4 then follows a noisy
        // predecessor.
        for (size_t index = 0; index < source.size(); ++index)
            source[index] = static_cast<uint8_t>(clip[(frame * kPicture + index) % clip.size()] +
                                                 (frame == 3 ? noise[index % noise.size()] % 64 : 0));
        uint8_t* planes[3] = {source.data(), source.data() + pitches[0] * height,
                              source.data() + pitches[0] * height * 3 / 2};
        Bytes outputs[2];
        for (int index = 0; index < 2; ++index)
        {
            // Both outputs start from zero, so bytes that neither code writes, such as line
            // padding, compare equal, and a stray write by just one of them shows.
            outputs[index].assign(source.size(), 0);
            uint8_t* out[3] = {outputs[index].data(), outputs[index].data() + pitches[0] * height,
                               outputs[index].data() + pitches[0] * height * 3 / 2};
            deinterlacers[index]->Process(frame, 1, planes, out, planes);
        }
        EXPECT_TRUE(outputs[0] == outputs[1]) << "frame " << frame;
    }
    for (MotionDeinterlacer* deinterlacer : deinterlacers)
        deinterlacer->Release();
}

TEST(DeinterlaceKernels, TheVectorCodeGivesThePlainCodesResults)
{
    const Bytes a = RandomBytes(200, 1), b = RandomBytes(200, 2);
    for (int width = 1; width <= 40; ++width)
    {
        // Three rows whose last byte is the last before an inaccessible page, so that a read past it faults.
        GuardedBuffer first{size_t(2 * 50 + width)}, second{size_t(2 * 45 + width)};
        // The guarded copies hold the same bytes as `a` and `b`, so the plain sums serve as
        // reference. The pitches of 50 and 45 differ, which exposes code that mixes them up.
        std::memcpy(first.Data(), a.data(), first.Size());
        std::memcpy(second.Data(), b.data(), second.Size());
        const uint32_t sum = deint::BlockSad(a.data(), 50, b.data(), 45, width, 3, false);
        EXPECT_EQ(deint::BlockSad(first.Data(), 50, second.Data(), 45, width, 3, true), sum) << width;
        // A sum that reaches the limit may stop there, one below it may not.
        EXPECT_EQ(deint::BlockSad(first.Data(), 50, second.Data(), 45, width, 3, true, sum + 1), sum) << width;
        // With a limit of half the sum the kernel may stop early, but what it returns must have
        // reached the limit and cannot exceed the full sum.
        const uint32_t stopped = deint::BlockSad(first.Data(), 50, second.Data(), 45, width, 3, true, sum / 2);
        EXPECT_TRUE(stopped >= sum / 2 && stopped <= sum) << width;
        uint8_t vector[40], plain[40];
        // Offsets 100 and 90 are the third rows, which end right at the inaccessible page.
        deint::MeanLine(first.Data() + 100, second.Data() + 90, vector, width, true);
        deint::MeanLine(a.data() + 100, b.data() + 90, plain, width, false);
        EXPECT_TRUE(std::equal(vector, vector + width, plain)) << width;
    }
    // Halves round up: (11 + 30 + 1) / 2 = 21, and (200 + 255 + 1) / 2 = 228, where the sum no
    // longer fits 8 bits.
    const uint8_t before[] = {10, 11, 200}, after[] = {20, 30, 255};
    uint8_t mean[3];
    deint::MeanLine(before, after, mean, 3, false);
    EXPECT_EQ(mean[0], 15);
    EXPECT_EQ(mean[1], 21);
    EXPECT_EQ(mean[2], 228);
}

TEST(DeinterlaceFilters, OpenOncePerFormatAndRefuseAWidthNotAMultipleOfFour)
{
    const Filter filter = Create(0);
    Frame frame;
    DeintFormat format{kWidth, kHeight, kWidth, 0};
    const DeintPlanes source = frame.Planes();
    DeintFormat out{};
    DeintPlanes* first = nullptr;
    DeintPlanes* second = nullptr;
    ASSERT_EQ(filter->Process(&format, &source, &out, &first), 0);
    // Kept before the second call, because the filter may hand out the same DeintPlanes again with
    // new pointers.
    const uint8_t* firstLuma = first->y;
    format.extra = 7;
    ASSERT_EQ(filter->Process(&format, &source, &out, &second), 0);
    EXPECT_EQ(second->y, firstLuma) << "a change of extra alone does not reopen";
    EXPECT_EQ(out.extra, 7);

    // 722 leaves 2 when divided by 4. The second attempt makes sure that a refused format is not
    // taken for one already open.
    DeintFormat odd{722, 288, 722, 0};
    EXPECT_EQ(filter->Process(&odd, &source, &out, &second), -1);
    EXPECT_EQ(filter->Process(&odd, &source, &out, &second), -1);
}

TEST(DeinterlaceFilters, BobKeepsTheTopFieldAtHalfHeight)
{
    const Filter filter = Create(1);
    Frame frame{RandomBytes(kPicture, 9)};
    const DeintFormat format{kWidth, kHeight, kWidth, 0};
    const DeintPlanes source = frame.Planes();
    DeintFormat out{};
    DeintPlanes* result = nullptr;
    ASSERT_EQ(filter->Process(&format, &source, &out, &result), 0);
    EXPECT_EQ(out.width, kWidth);
    EXPECT_EQ(out.height, kHeight / 2);
    for (int row : {0, 1, 143, 287})
        EXPECT_EQ(std::memcmp(result->y + row * kWidth, frame.Row(0, 2 * row), kWidth), 0) << row;
    for (int row : {0, 71, 143})
    {
        EXPECT_EQ(std::memcmp(result->u + row * kWidth / 2, frame.Row(1, 2 * row), kWidth / 2), 0) << row;
        EXPECT_EQ(std::memcmp(result->v + row * kWidth / 2, frame.Row(2, 2 * row), kWidth / 2), 0) << row;
    }
}

TEST(DeinterlaceFilters, MedianInterpolatesThroughLibmplayer)
{
    const Filter filter = Create(2);
    ASSERT_TRUE(filter) << "libmplayer.dll lies beside the program";
    Frame frame{RandomBytes(kPicture, 5)};
    const DeintFormat format{kWidth, kHeight, kWidth, 0};
    const DeintPlanes source = frame.Planes();
    DeintFormat out{};
    DeintPlanes* result = nullptr;
    ASSERT_EQ(filter->Process(&format, &source, &out, &result), 0);
    const uint8_t* above = frame.Row(0, 10);
    const uint8_t* own = frame.Row(0, 11);
    const uint8_t* below = frame.Row(0, 12);
    for (int x = 0; x < kWidth; ++x)
    {
        // This limits the line's own sample to the range of its neighbours: between 10 and 50, a
        // sample of 200 becomes 50, 5 becomes 10 and 30 stays. Even lines pass through unchanged.
        const uint8_t median = std::max(std::min(above[x], below[x]), std::min(std::max(above[x], below[x]), own[x]));
        ASSERT_EQ(result->y[11 * kWidth + x], median) << x;
        ASSERT_EQ(result->y[10 * kWidth + x], above[x]) << x;
    }
}

TEST(DeinterlaceFilters, AreListedAndCountedByIndex)
{
    EXPECT_EQ(deint_get_filter_count(), 3);
    DeintFilterInfo records[3] = {};
    EXPECT_EQ(deint_enum_filters(records, 2), 2);
    EXPECT_EQ(records[0].index, 0);
    EXPECT_STREQ(records[0].name, "Motion Compensating");
    EXPECT_EQ(records[1].index, 1);
    EXPECT_STREQ(records[1].name, "Bob (Half-D1)");
    EXPECT_EQ(deint_enum_filters(records, 0), -1);
    EXPECT_EQ(deint_enum_filters(records, 4), -1);
    DeintFilter* filter = nullptr;
    EXPECT_EQ(deint_create_filter(3, &filter), -1);
    EXPECT_EQ(deint_create_filter(-1, &filter), -1);

    // Held as a raw pointer, since the test gives up both references itself; a Filter would
    // release once more after the count reached 0.
    ASSERT_EQ(deint_create_filter(1, &filter), 0);
    DeintFilterInfo info{};
    EXPECT_STREQ(filter->GetInfo(&info)->name, "Bob (Half-D1)");
    EXPECT_EQ(filter->AddRef(), 2);
    EXPECT_EQ(filter->Release(), 1);
    EXPECT_EQ(filter->Release(), 0);
}

TEST(CpuFeatures, ReportTheSetsThatThisProcessorRuns)
{
    const uint32_t features = DetectCpuFeatures();
    // Every x64 processor has MMX, SSE and SSE2; no code of ours asks for 3DNow.
    EXPECT_EQ(features & (kCpuMmx | kCpuSse | kCpuSse2), kCpuMmx | kCpuSse | kCpuSse2);
    EXPECT_EQ(features & kCpu3DNow, 0u);
}

} // namespace
} // namespace test
