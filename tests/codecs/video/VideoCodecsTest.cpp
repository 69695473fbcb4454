/*
 * Drives the H.264 decoder, the field joiner and the MPEG-2 decoder through the functions their
 * DLLs export, and compares the pictures with reference files. Streams are cut into random pieces
 * from fixed seeds, since the decoders have to find the picture limits themselves. The helper
 * structs load a DLL, own its handle and gather pictures into one compact byte buffer; interlaced
 * H.264 pictures pass through the joiner on the way. After each piece the pictures must be drained
 * until the decoder asks for more input. Further tests feed noise, damaged clips and bad
 * arguments, and then check that good input still decodes.
 */
#include "codecs/DllDeinterlace/HiDeinterlace.h"
#include "codecs/MPEG2_Dec/Mpeg2Dec.h"
#include "codecs/hi_h264dec_w/Hi264Dec.h"
#include "tests/support/Host.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

namespace test
{
namespace
{

/// Twenty rounds of the clip, each with 40 bytes changed and cut into pieces of 1 to 3000 bytes, the same for the same
/// seed.
void FeedDamaged(const Bytes& clip, uint32_t seed, const std::function<void(const uint8_t* piece, size_t size)>& feed)
{
    // The numbers come straight from the generator by remainder. The output of mt19937 is fixed by
    // the standard, while that of the library's distributions is not, so a seed gives the same
    // damage with every toolchain.
    std::mt19937 random{seed};
    for (int round = 0; round < 20; ++round)
    {
        // Each round starts from the intact clip, so damage does not pile up, while the generator
        // runs on and makes the rounds differ. The copy lives for one round only: a feed callback
        // must not keep the piece pointer.
        Bytes damaged = clip;
        // XOR with a value from 1 to 255 always alters the byte it hits. The position is drawn
        // freely, so one byte can be hit twice and fewer than 40 may end up changed.
        for (int flip = 0; flip < 40; ++flip)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        for (size_t offset = 0; offset < damaged.size();)
        {
            const size_t size = std::min(damaged.size() - offset, size_t{1} + random() % 3000);
            feed(damaged.data() + offset, size);
            offset += size;
        }
    }
}

/// Appends a picture's planes compactly, the form in which the ffmpeg program writes raw 4:2:0.
void AppendPicture(Bytes& out, uint32_t width, uint32_t height, const uint8_t* const planes[3],
                   const uint32_t strides[3])
{
    // Copies row by row because a stride may exceed the visible width; only the visible bytes are
    // kept. Chroma planes have half the width and half the height, so a 176x144 picture adds 25344
    // + 6336 + 6336 bytes.
    for (int plane = 0; plane < 3; ++plane)
    {
        const uint32_t w = plane == 0 ? width : width / 2;
        const uint32_t h = plane == 0 ? height : height / 2;
        for (uint32_t row = 0; row < h; ++row)
            out.insert(out.end(), planes[plane] + row * strides[plane], planes[plane] + row * strides[plane] + w);
    }
}

/// The field joiner, as the player drives it.
struct Joiner
{
    // The library member is initialised before this body runs, so its exports can be looked up
    // here. Taking the pointer types from the header's declarations makes a changed signature show
    // up when the tests are compiled. The pointers can be called only while the DLL stays loaded.
    Joiner()
    {
        version = Export<decltype(&HI_GetVersion)>(library, "HI_GetVersion");
        init = Export<decltype(&HI_InitDeinterlace)>(library, "HI_InitDeinterlace");
        join = Export<decltype(&HI_Deinterlace)>(library, "HI_Deinterlace");
        release = Export<decltype(&HI_ReleaseDeinterlace)>(library, "HI_ReleaseDeinterlace");
    }

    win::Library library = Load("DllDeinterlace.dll");
    decltype(&HI_GetVersion) version;
    decltype(&HI_InitDeinterlace) init;
    decltype(&HI_Deinterlace) join;
    decltype(&HI_ReleaseDeinterlace) release;
};

/// Feeds a stream to the H.264 decoder in random pieces and collects its pictures, joining fields as the player
/// does: through the field joiner into one frame buffer.
struct H264Run
{
    H264Run()
    {
        create = Export<decltype(&Hi264DecCreate)>(library, "Hi264DecCreate");
        frame = Export<decltype(&Hi264DecFrame)>(library, "Hi264DecFrame");
        destroy = Export<decltype(&Hi264DecDestroy)>(library, "Hi264DecDestroy");
        // The sizes are in macroblocks of 16 pixels: 45 by 36 allows pictures up to 720x576.
        const Hi264DecAttributes attributes{0, 0, 45, 36, 2, 1, nullptr, 0};
        decoder = create(&attributes);
    }

    // This body runs before the members are destroyed, so both DLLs are still loaded when the
    // handles go back. The joiner's handle exists only if a field ever arrived.
    ~H264Run()
    {
        destroy(decoder);
        if (field)
            joiner.release(field);
    }

    // The first call hands over the data; the following ones pass none and only fetch further
    // pictures, since one piece can complete several. The flags are repeated each time so that a
    // flush at the end of the stream goes on until nothing is left. Any result other than a
    // picture or a request for data fails the test and ends the loop.
    void Drain(const uint8_t* data, uint32_t length, uint32_t flags = HI264_FLAG_NONE, uint64_t time = 0)
    {
        Hi264DecPicture picture{};
        for (int result = frame(decoder, data, length, time, &picture, flags); result != HI264_NEED_DATA;
             result = frame(decoder, nullptr, 0, 0, &picture, flags))
        {
            ASSERT_EQ(result, HI264_PICTURE);
            Take(picture);
        }
    }

    void Take(const Hi264DecPicture& picture)
    {
        // The high half is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        times.push_back(uint64_t{picture.timeHigh} << 32 | picture.timeLow);
        const uint8_t* const planes[] = {picture.planeY, picture.planeU, picture.planeV};
        // A whole frame goes straight to the output, while a field takes the longer way through
        // the joiner.
        if (picture.fieldFlag == HI264_FRAME)
        {
            const uint32_t strides[] = {picture.strideY, picture.strideUV, picture.strideUV};
            AppendPicture(pictures, picture.width, picture.height, planes, strides);
            ++frames;
            return;
        }
        // The joiner is set up by the first field and kept for the whole run with that field's
        // size and strides. All fields fed to one run must therefore have the same layout. The
        // target strides are the bare width and half of it, so the joined frame has no padding.
        if (!field)
        {
            ASSERT_EQ(joiner.init(&field, {picture.width, picture.height, picture.strideY, picture.strideUV,
                                           picture.width, picture.width / 2}),
                      HI_OK);
            // The height is that of one field, so the frame is twice as high and takes width x 2 x
            // height x 3/2 bytes. An 8x4 field needs 96.
            joined.assign(picture.width * picture.height * 3, 0);
        }
        // Luma size of the full frame. With an 8x4 field it is 64, so Cr lies at 64 and Cb at 80
        // in the 96-byte buffer.
        const uint32_t lumaSize = picture.width * picture.height * 2;
        // The player's field buffer places Cr ahead of Cb.
        const HiFramePlanes target{joined.data(), joined.data() + lumaSize * 5 / 4, joined.data() + lumaSize};
        // The decoder's field flag is passed on unchanged as the joiner's field number, so the two
        // interfaces must number fields alike.
        ASSERT_EQ(joiner.join(field, target, planes[0], planes[1], planes[2], static_cast<int>(picture.fieldFlag)),
                  HI_OK);
        ++fields;
        // The frame is complete only with its second field. It is copied out at once, because the
        // next pair of fields overwrites the same buffer.
        if (picture.fieldFlag == HI264_SECOND_FIELD)
        {
            const uint8_t* const whole[] = {target.planeY, target.planeU, target.planeV};
            const uint32_t strides[] = {picture.width, picture.width / 2, picture.width / 2};
            AppendPicture(pictures, picture.width, picture.height * 2, whole, strides);
            ++frames;
        }
    }

    win::Library library = Load("hi_h264dec_w.dll");
    decltype(&Hi264DecCreate) create;
    decltype(&Hi264DecFrame) frame;
    decltype(&Hi264DecDestroy) destroy;
    Hi264DecHandle decoder = nullptr;

    Joiner joiner;
    HiDeinterlaceHandle field = nullptr;
    Bytes joined;
    Bytes pictures;
    size_t frames = 0;
    size_t fields = 0;
    std::vector<uint64_t> times; ///< of each picture or field, as it came
};

// Expected results for one clip: a progressive clip has no fields, an interlaced one has two for
// each frame.
struct H264Clip
{
    const char* stream;
    const char* decoded;
    size_t frames;
    size_t fields;
};

class H264Decoding : public testing::TestWithParam<H264Clip>
{
};

TEST_P(H264Decoding, AStreamCutAnywhereGivesFfmpegsPicturesBitForBit)
{
    const Bytes stream = ReadMedia(GetParam().stream);
    const Bytes expected = ReadMedia(GetParam().decoded);
    std::mt19937 random{11};
    // Sizes range from single bytes, which split every start code, to pieces that may be as long
    // as the clip. The output must not depend on the cut.
    for (const size_t largest : {size_t{1}, size_t{17}, size_t{5000}, stream.size()})
    {
        H264Run run;
        ASSERT_NE(run.decoder, nullptr);
        for (size_t offset = 0; offset < stream.size();)
        {
            // The remainder plus one gives 1 to the largest size, never 0, so the loop always
            // moves on.
            const size_t size = std::min(stream.size() - offset, 1 + random() % largest);
            run.Drain(stream.data() + offset, static_cast<uint32_t>(size));
            offset += size;
        }
        // Pictures still waiting for their place in display order come out only with this flush;
        // without it the counts would fall short.
        run.Drain(nullptr, 0, HI264_FLAG_END_OF_STREAM);
        EXPECT_EQ(run.frames, GetParam().frames) << "pieces of up to " << largest;
        EXPECT_EQ(run.fields, GetParam().fields) << "pieces of up to " << largest;
        EXPECT_TRUE(run.pictures == expected) << "pieces of up to " << largest;
    }
}

// The second clip gives 20 fields, which join into 10 frames.
INSTANTIATE_TEST_SUITE_P(Every, H264Decoding,
                         testing::Values(H264Clip{"av-clip.h264", "av-clip.h264.yuv", 50, 0},
                                         H264Clip{"video-field.h264", "video-field.h264.yuv", 10, 20}));

TEST(H264Decoder, PicturesCarryTheTimesOfTheirUnitsPast32Bits)
{
    // Each byte is stamped with its offset past 2^34, so that a picture's time is where its unit began; pictures
    // come out in display order, each with its own time.
    constexpr uint64_t kFirst = uint64_t{1} << 34;
    const Bytes stream = ReadMedia("av-clip.h264");
    H264Run run;
    // Drain passes the time only along with the byte and 0 when fetching, so a picture stamped
    // from a fetching call would fall below the first time and fail.
    for (size_t offset = 0; offset < stream.size(); ++offset)
        run.Drain(stream.data() + offset, 1, HI264_FLAG_NONE, kFirst + offset);
    run.Drain(nullptr, 0, HI264_FLAG_END_OF_STREAM);
    ASSERT_EQ(run.times.size(), 50u);
    std::vector<uint64_t> times = run.times;
    EXPECT_FALSE(std::ranges::is_sorted(times)) << "the clip has B pictures";
    // Sorting brings equal times together, so the neighbour search below finds any duplicate.
    std::ranges::sort(times);
    EXPECT_EQ(std::ranges::adjacent_find(times), times.end()) << "each picture has a time of its own";
    // A time that lost its upper half would be caught here: 2^34 + 5 cut to 32 bits is 5.
    EXPECT_GE(times.front(), kFirst);
    EXPECT_LT(times.back(), kFirst + stream.size());
}

TEST(H264Decoder, OneDecoderFollowsAStreamThatChangesSizeAndInterlacing)
{
    H264Run run;
    Bytes expected;
    // Goes from interlaced to progressive and back with one decoder. The joiner made for the first
    // clip is used again for the third, which works because it is the same clip.
    for (const char* clip : {"video-field.h264", "av-clip.h264", "video-field.h264"})
    {
        const Bytes stream = ReadMedia(clip);
        // The end-of-stream flag comes with the data and flushes each clip before the next begins.
        // The decoder must accept new input after it without being created again.
        run.Drain(stream.data(), static_cast<uint32_t>(stream.size()), HI264_FLAG_END_OF_STREAM);
        const Bytes decoded = ReadMedia(std::string{clip} + ".yuv");
        expected.insert(expected.end(), decoded.begin(), decoded.end());
    }
    // 10 frames, then 50, then 10.
    EXPECT_EQ(run.frames, 70u);
    EXPECT_TRUE(run.pictures == expected);
}

TEST(H264Decoder, RefusesWhatItCannotMeetAndSurvivesNoise)
{
    H264Run run;
    // Each set departs in one value from the one used above: the first two set a leading field
    // that is otherwise 0, the third has no width and the fourth is 257 macroblocks high.
    for (const Hi264DecAttributes& attributes :
         {Hi264DecAttributes{1, 0, 45, 36, 2, 1}, {0, 1, 45, 36, 2, 1}, {0, 0, 0, 36, 2, 1}, {0, 0, 45, 257, 2, 1}})
        EXPECT_EQ(run.create(&attributes), nullptr);
    EXPECT_EQ(run.create(nullptr), nullptr);
    Hi264DecPicture picture{};
    // The decoder has no separate error result for these calls: a missing handle, a missing
    // picture, a length without data and an empty call all answer that more data is needed.
    EXPECT_EQ(run.frame(nullptr, nullptr, 0, 0, &picture, 0), HI264_NEED_DATA);
    EXPECT_EQ(run.frame(run.decoder, nullptr, 0, 0, nullptr, 0), HI264_NEED_DATA);
    EXPECT_EQ(run.frame(run.decoder, nullptr, 5, 0, &picture, 0), HI264_NEED_DATA);
    EXPECT_EQ(run.frame(run.decoder, nullptr, 0, 0, &picture, 0), HI264_NEED_DATA);
    run.destroy(nullptr);

    // Noise, then the clip: the decoder finds its way into the stream and the clip's pictures all come out.
    const Bytes noise = RandomBytes(20000, 5);
    run.Drain(noise.data(), static_cast<uint32_t>(noise.size()));
    // Noise may happen to yield pictures, so only those counted after this point are credited to
    // the clip. No flush comes in between; whatever the decoder still holds of the noise runs into
    // the clip's first bytes.
    const size_t before = run.frames;
    const Bytes stream = ReadMedia("av-clip.h264");
    run.Drain(stream.data(), static_cast<uint32_t>(stream.size()), HI264_FLAG_END_OF_STREAM);
    // The bound leaves room for losing one of the clip's 50 pictures.
    EXPECT_GE(run.frames - before, 49u);
}

TEST(H264Decoder, DamagedStreamsCostPicturesNotTheDecoder)
{
    const Bytes clip = ReadMedia("av-clip.h264");
    H264Run run;
    FeedDamaged(clip, 21, [&](const uint8_t* piece, size_t size) { run.Drain(piece, static_cast<uint32_t>(size)); });
    // Flushes what the damaged rounds left inside, so that it cannot mix with the clean clip. The
    // collected pictures and the count are then cleared, since only the clean pass is compared.
    run.Drain(nullptr, 0, HI264_FLAG_END_OF_STREAM);
    run.pictures.clear();
    run.frames = 0;
    run.Drain(clip.data(), static_cast<uint32_t>(clip.size()), HI264_FLAG_END_OF_STREAM);
    EXPECT_EQ(run.frames, 50u);
    EXPECT_TRUE(run.pictures == ReadMedia("av-clip.h264.yuv")) << "a clean stream afterwards decodes exactly";
}

TEST(H264Decoder, PicturesTooLargeForTheAttributesAreDropped)
{
    H264Run run;
    const Hi264DecAttributes small{0, 0, 10, 9, 2, 1, nullptr, 0};
    // The default decoder is destroyed first and its handle replaced, so the destructor frees the
    // small one and each handle is released once.
    run.destroy(run.decoder);
    run.decoder = run.create(&small);
    ASSERT_NE(run.decoder, nullptr);
    const Bytes stream = ReadMedia("av-clip.h264");
    run.Drain(stream.data(), static_cast<uint32_t>(stream.size()), HI264_FLAG_END_OF_STREAM);
    // Ten macroblocks cover 160 pixels, less than the 176 needed, while nine cover the height of
    // 144 exactly. Drain also checks that dropping pictures shows up as a request for data and not
    // as another result.
    EXPECT_EQ(run.frames, 0u) << "176x144 is 11 macroblocks wide";
}

TEST(Deinterlace, JoinsTheFieldsLineByLineAndRefusesWhatDoesNotFit)
{
    Joiner joiner;
    HiVersion version{};
    EXPECT_EQ(joiner.version(&version), HI_OK);
    EXPECT_GT(std::strlen(version.name), 0u);
    EXPECT_EQ(joiner.version(nullptr), HI_FAILED);

    // A non-null start value makes the check below meaningful: the first refused init has to clear
    // the handle itself.
    HiDeinterlaceHandle handle = reinterpret_cast<HiDeinterlaceHandle>(1);
    // Each set spoils one value of a valid layout: zero width, odd height, a source luma or chroma
    // stride shorter than its line, the same two for the target, and last an odd width.
    for (const HiDeinterlaceAttributes& bad : {HiDeinterlaceAttributes{0, 4, 8, 4, 8, 4},
                                               {8, 3, 8, 4, 8, 4},
                                               {8, 4, 7, 4, 8, 4},
                                               {8, 4, 8, 3, 8, 4},
                                               {8, 4, 8, 4, 7, 4},
                                               {8, 4, 8, 4, 8, 3},
                                               {7, 4, 8, 4, 8, 4}})
    {
        EXPECT_EQ(joiner.init(&handle, bad), HI_FAILED);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(joiner.init(nullptr, {8, 4, 8, 4, 8, 4}), HI_FAILED);

    // An 8x8 frame from two 8x4 fields, the source lines padded to 10 and 6 bytes, the frame's to 9 and 5.
    ASSERT_EQ(joiner.init(&handle, {8, 4, 10, 6, 9, 5}), HI_OK);
    Bytes top(40, 0), bottom(40, 0), topChroma(24, 0), bottomChroma(24, 0);
    // The value ranges tell the fields apart: 0 to 39 and 100 to 139 for luma, 50 to 73 and 150 to
    // 173 for chroma. A line taken from the wrong field or row cannot match.
    for (size_t i = 0; i < 40; ++i)
    {
        top[i] = static_cast<uint8_t>(i);
        bottom[i] = static_cast<uint8_t>(100 + i);
    }
    for (size_t i = 0; i < 24; ++i)
    {
        topChroma[i] = static_cast<uint8_t>(50 + i);
        bottomChroma[i] = static_cast<uint8_t>(150 + i);
    }
    // Room for 8 lines of 9 bytes and 4 lines of 5. The filler 0xEE, 238, occurs in none of the
    // sources, so an untouched byte can be recognised.
    Bytes y(72, 0xEE), u(20, 0xEE), v(20, 0xEE);
    const HiFramePlanes target{y.data(), u.data(), v.data()};
    EXPECT_EQ(joiner.join(handle, target, top.data(), topChroma.data(), topChroma.data(), 3), HI_FAILED);
    EXPECT_EQ(joiner.join(handle, {nullptr, u.data(), v.data()}, top.data(), topChroma.data(), topChroma.data(),
                          HI_FIELD_TOP),
              HI_FAILED);
    ASSERT_EQ(joiner.join(handle, target, top.data(), topChroma.data(), topChroma.data(), HI_FIELD_TOP), HI_OK);
    ASSERT_EQ(joiner.join(handle, target, bottom.data(), bottomChroma.data(), bottomChroma.data(), HI_FIELD_BOTTOM),
              HI_OK);
    for (size_t line = 0; line < 8; ++line)
    {
        const Bytes& field = line % 2 == 0 ? top : bottom;
        EXPECT_TRUE(std::equal(y.begin() + line * 9, y.begin() + line * 9 + 8, field.begin() + line / 2 * 10))
            << "luma line " << line;
        // The ninth byte of each line is padding, and the joiner must not write to it.
        EXPECT_EQ(y[line * 9 + 8], 0xEE) << "past the width";
    }
    for (size_t line = 0; line < 4; ++line)
    {
        const Bytes& field = line % 2 == 0 ? topChroma : bottomChroma;
        EXPECT_TRUE(std::equal(u.begin() + line * 5, u.begin() + line * 5 + 4, field.begin() + line / 2 * 6))
            << "chroma line " << line;
    }
    EXPECT_EQ(joiner.release(handle), HI_OK);
    EXPECT_EQ(joiner.release(nullptr), HI_OK);
}

// Owns one MPEG-2 decoder together with the DLL it comes from. The pictures it hands out carry
// plane pointers and not pixels, so they have to be read before the next input and before this
// object goes away.
struct Mpeg2
{
    Mpeg2()
    {
        create = Export<decltype(&mpeg2_dec_create)>(library, "mpeg2_dec_create");
        init = Export<decltype(&mpeg2_dec_init)>(library, "mpeg2_dec_init");
        input = Export<decltype(&mpeg2_dec_input)>(library, "mpeg2_dec_input");
        frame = Export<decltype(&mpeg2_dec_frame)>(library, "mpeg2_dec_frame");
        destroy = Export<decltype(&mpeg2_dec_destroy)>(library, "mpeg2_dec_destroy");
        decoder = create();
    }
    ~Mpeg2() { destroy(decoder); }

    /// Every picture that the input completes, taken before any is read.
    std::vector<Mpeg2DecPicture> Input(const uint8_t* data, size_t length)
    {
        // A failed input is recorded, but the fetching goes on, so one failure does not hide what
        // the decoder does next.
        EXPECT_EQ(input(decoder, data, static_cast<int>(length)), MPEG2DEC_OK);
        std::vector<Mpeg2DecPicture> pictures;
        Mpeg2DecPicture picture{};
        int result;
        while ((result = frame(decoder, &picture)) == MPEG2DEC_OK)
            pictures.push_back(picture);
        // The loop must end because the input is used up, not because of an error.
        EXPECT_EQ(result, MPEG2DEC_NEED_INPUT);
        return pictures;
    }

    static void Append(Bytes& out, const Mpeg2DecPicture& picture)
    {
        const uint8_t* const planes[] = {picture.planeY, picture.planeU, picture.planeV};
        const uint32_t strides[] = {picture.strideY, picture.strideUV, picture.strideUV};
        AppendPicture(out, picture.width, picture.height, planes, strides);
    }

    win::Library library = Load("MPEG2_Dec.dll");
    decltype(&mpeg2_dec_create) create;
    decltype(&mpeg2_dec_init) init;
    decltype(&mpeg2_dec_input) input;
    decltype(&mpeg2_dec_frame) frame;
    decltype(&mpeg2_dec_destroy) destroy;
    Mpeg2DecHandle decoder;
};

TEST(Mpeg2Decoder, AStreamCutAnywhereGivesFfmpegsPicturesInDisplayOrder)
{
    const Bytes stream = ReadMedia("av-clip.m2v");
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    const size_t pictureSize = 176 * 144 * 3 / 2;
    std::mt19937 random{3};
    for (const size_t largest : {size_t{1}, size_t{29}, size_t{2048}})
    {
        Mpeg2 mpeg2;
        ASSERT_NE(mpeg2.decoder, nullptr);
        Bytes pictures;
        size_t count = 0, intra = 0;
        for (size_t offset = 0; offset < stream.size();)
        {
            const size_t size = std::min(stream.size() - offset, 1 + random() % largest);
            for (const Mpeg2DecPicture& picture : mpeg2.Input(stream.data() + offset, size))
            {
                // Numbers start at 1 and rise by one in the order of output, across all pieces.
                EXPECT_EQ(picture.number, ++count);
                EXPECT_EQ(picture.width, 176u);
                EXPECT_EQ(picture.height, 144u);
                intra += picture.intra;
                Mpeg2::Append(pictures, picture);
            }
            offset += size;
        }
        // The pictures that the stream's end leaves inside the decoder come out with more input only.
        EXPECT_GE(count, 48u) << "pieces of up to " << largest;
        EXPECT_EQ(intra, (count + 11) / 12) << "an I picture every 12, pieces of up to " << largest;
        // Has to stay ahead of the comparison, which walks the reference for as many bytes as were
        // decoded. Only a prefix is compared, because the last pictures may be missing.
        ASSERT_LE(pictures.size(), expected.size());
        EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), expected.begin())) << "pieces of up to " << largest;
        EXPECT_EQ(pictures.size(), count * pictureSize);
    }
}

TEST(Mpeg2Decoder, ASequenceEndCodeDrainsEveryPictureOfTheSequence)
{
    // Two sequences, each ended by a sequence end code (00 00 01 B7), cut anywhere: the pieces of 1 byte split the
    // end codes. Every picture of a sequence comes out with the piece that ends it, and the second starts afresh.
    const Bytes clip = ReadMedia("av-clip.m2v");
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    const size_t pictureSize = 176 * 144 * 3 / 2;
    const size_t perSequence = expected.size() / pictureSize;
    const Bytes end = {0x00, 0x00, 0x01, 0xB7};
    Bytes stream = clip;
    stream.insert(stream.end(), end.begin(), end.end());
    // Offset just past the first end code, where the second sequence begins.
    const size_t firstEnd = stream.size();
    // A separate copy is needed: inserting a vector's own range into itself is not allowed, as
    // growth would invalidate the iterators.
    const Bytes sequence = stream;
    stream.insert(stream.end(), sequence.begin(), sequence.end());
    std::mt19937 random{4};
    for (const size_t largest : {size_t{1}, size_t{29}, size_t{2048}, stream.size()})
    {
        Mpeg2 mpeg2;
        Bytes pictures;
        for (size_t offset = 0; offset < stream.size();)
        {
            const size_t size = std::min(stream.size() - offset, 1 + random() % largest);
            for (const Mpeg2DecPicture& picture : mpeg2.Input(stream.data() + offset, size))
                Mpeg2::Append(pictures, picture);
            offset += size;
            // True for the one piece that reaches or crosses the end of the first sequence. With
            // that end at 100, a piece from 81 to 110 qualifies and the next, from 110, does not.
            // A piece that also finishes the stream is left to the checks after the loop.
            if (offset >= firstEnd && offset - size < firstEnd && offset < stream.size())
            {
                // At least, not exactly, because the same piece may already hold pictures of the
                // second sequence.
                EXPECT_GE(pictures.size(), perSequence * pictureSize) << "pieces of up to " << largest;
            }
        }
        ASSERT_EQ(pictures.size(), 2 * expected.size()) << "pieces of up to " << largest;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pictures.begin()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pictures.begin() + expected.size()));
    }
}

TEST(Mpeg2Decoder, EveryPictureOfOneInputStaysIntactUntilTheNextInput)
{
    const Bytes stream = ReadMedia("av-clip.m2v");
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    Mpeg2 mpeg2;
    // The whole clip at once: all its pictures are taken first, then read.
    const std::vector<Mpeg2DecPicture> pictures = mpeg2.Input(stream.data(), stream.size());
    ASSERT_GE(pictures.size(), 48u);
    Bytes read;
    for (const Mpeg2DecPicture& picture : pictures)
        Mpeg2::Append(read, picture);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin()));

    // After init the stream starts over, and the same first picture comes out again.
    EXPECT_EQ(mpeg2.init(mpeg2.decoder), MPEG2DEC_OK);
    const std::vector<Mpeg2DecPicture> again = mpeg2.Input(stream.data(), stream.size());
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(again.empty());
    // Init restarts the numbering as well as the decoding.
    EXPECT_EQ(again.front().number, 1u);
    EXPECT_EQ(again.front().intra, 1u);
}

TEST(Mpeg2Decoder, DamagedStreamsCostPicturesNotTheDecoder)
{
    const Bytes clip = ReadMedia("av-clip.m2v");
    Mpeg2 mpeg2;
    // While the input is damaged only the geometry is checked: sizes above zero and strides that
    // cover a line, which is what reading the planes row by row depends on. The content may be
    // wrong.
    FeedDamaged(clip, 22, [&](const uint8_t* piece, size_t size) {
        for (const Mpeg2DecPicture& picture : mpeg2.Input(piece, size))
        {
            ASSERT_TRUE(picture.width > 0 && picture.height > 0);
            ASSERT_TRUE(picture.strideY >= picture.width && picture.strideUV >= picture.width / 2);
        }
    });
    // Init discards whatever state the damage left, which is why the clean clip can be held to
    // exact output afterwards.
    EXPECT_EQ(mpeg2.init(mpeg2.decoder), MPEG2DEC_OK);
    Bytes pictures;
    for (const Mpeg2DecPicture& picture : mpeg2.Input(clip.data(), clip.size()))
        Mpeg2::Append(pictures, picture);
    const Bytes expected = ReadMedia("av-clip.m2v.yuv");
    // Up to two pictures, 76032 bytes, may be missing, as no end code follows to drain the
    // decoder.
    EXPECT_GE(pictures.size(), expected.size() - 2 * 176 * 144 * 3 / 2);
    EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), expected.begin())) << "after init the stream is exact";
}

TEST(Mpeg2Decoder, RefusesNullArgumentsAndSurvivesNoise)
{
    Mpeg2 mpeg2;
    Mpeg2DecPicture picture{};
    const uint8_t byte = 0;
    EXPECT_EQ(mpeg2.input(nullptr, &byte, 1), MPEG2DEC_FAILED);
    EXPECT_EQ(mpeg2.input(mpeg2.decoder, nullptr, 1), MPEG2DEC_FAILED);
    EXPECT_EQ(mpeg2.input(mpeg2.decoder, &byte, -1), MPEG2DEC_FAILED);
    EXPECT_EQ(mpeg2.frame(mpeg2.decoder, nullptr), MPEG2DEC_FAILED);
    EXPECT_EQ(mpeg2.frame(nullptr, &picture), MPEG2DEC_FAILED);
    EXPECT_EQ(mpeg2.init(nullptr), MPEG2DEC_FAILED);
    // With valid arguments but no input yet, the answer is a request for input, distinct from the
    // failure code above.
    EXPECT_EQ(mpeg2.frame(mpeg2.decoder, &picture), MPEG2DEC_NEED_INPUT);
    mpeg2.destroy(nullptr);

    const Bytes noise = RandomBytes(30000, 8);
    // No init follows the noise, so the decoder has to find the start of the clip by itself. The
    // bound of 45 leaves room for pictures lost on the way and for those still held at the end.
    mpeg2.Input(noise.data(), noise.size());
    const Bytes stream = ReadMedia("av-clip.m2v");
    EXPECT_GE(mpeg2.Input(stream.data(), stream.size()).size(), 45u);
}

} // namespace
} // namespace test
