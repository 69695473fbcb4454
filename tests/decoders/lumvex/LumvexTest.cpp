#include "registry/KRReg.h"
#include "tests/decoders/lumvex/LumvexHost.h"
#include "win/RegistryKey.h"
#include "win/Thread.h"

#include <cstring>

namespace test
{
namespace
{

void ExpectFrames(const Plugin& decoder, int32_t kind, const std::vector<int64_t>& times, size_t length)
{
    const std::vector<Frame> frames = decoder.Frames(kind);
    ASSERT_EQ(frames.size(), times.size());
    for (size_t index = 0; index < frames.size(); ++index)
    {
        const FrameHeader& header = frames[index].header;
        EXPECT_TRUE(header.length == length && header.time == times[index] && header.sync == 1) << index;
    }
}

/// The cases of MP3 run with either format block, since each brings another of the machine's decoders into the graph.
class LumvexMp3 : public testing::TestWithParam<Mp3Block>
{
};

TEST_P(LumvexMp3, DecodesToThePcmOfAnIndependentDecoder)
{
    const Registration registration;
    Plugin decoder{kLumvex};
    const win::MediaType mp3 = Mp3Type(GetParam());
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_AUDIO), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &mp3), PLUGIN_OK);
    const win::MediaType pcm = decoder.Type(STREAM_AUDIO);
    EXPECT_TRUE(pcm.majortype == MEDIATYPE_Audio && pcm.subtype == MEDIASUBTYPE_PCM);
    const WAVEFORMATEX expectedFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_TRUE(win::FormatOf<WAVEFORMATEX>(&pcm));
    EXPECT_EQ(std::memcmp(pcm.pbFormat, &expectedFormat, sizeof expectedFormat), 0);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);

    int64_t time = 0;
    for (const Bytes& frame : Mp3Frames(ReadMedia("lumvex-tone.mp3")))
    {
        ASSERT_EQ(Input(decoder, FRAME_KIND_AUDIO, time, 1, frame), PLUGIN_OK);
        time += kMp3FrameTime;
    }
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);

    ExpectSamePcm(decoder.Payload(FRAME_KIND_AUDIO), ReadMedia("lumvex-tone.pcm"));
    const std::vector<Frame> frames = decoder.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().header.time, 0);
    for (const auto& [header, data] : frames)
        EXPECT_TRUE(header.kind == FRAME_KIND_AUDIO && header.sync == 1 && header.time < time);
}

TEST(Lumvex, DecodesWmv3ToRgb24WithTheHostsTimesOnceAKeyFrameCame)
{
    const Registration registration;
    const InstalledCodec codec;
    Plugin decoder{kLumvex};
    const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO | STREAM_AUDIO), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK);
    ExpectRgb24(decoder.Type(STREAM_VIDEO), kWidth, kHeight);

    const Bytes pictures = ReadMedia("lumvex-pictures.bgr");
    const size_t count = pictures.size() / kPictureSize;
    const auto picture = [&](size_t index) { return std::span{pictures}.subspan(index * kPictureSize, kPictureSize); };
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, Deflate(picture(0))), PLUGIN_FAILED); // not started
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    // Nothing passes before the first key frame, audio neither.
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 0, Deflate(picture(0))), PLUGIN_FAILED);
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 0, 1, Bytes(8)), PLUGIN_FAILED);

    // A key frame now and then, and the difference to the picture before in between.
    std::vector<int64_t> times;
    for (size_t index = 0; index < count; ++index)
    {
        const bool key = index % 4 == 0;
        const Bytes coded = key ? EncodePicture(picture(index)) : EncodePicture(picture(index), picture(index - 1));
        times.push_back(1'000'000 + 400'000 * static_cast<int64_t>(index));
        ASSERT_EQ(Input(decoder, FRAME_KIND_VIDEO, times.back(), key, coded), PLUGIN_OK);
    }
    ExpectFrames(decoder, FRAME_KIND_VIDEO, times, kPictureSize);
    EXPECT_TRUE(decoder.Payload() == pictures);
    // Audio with no media type set goes nowhere.
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 0, 1, Bytes(8)), PLUGIN_FAILED);
    EXPECT_EQ(Input(decoder, 1002, 0, 1, Bytes(8)), PLUGIN_FAILED);
    // Destroyed while it runs.
}

TEST(Lumvex, PassesUncompressedStreamsThroughByteForByte)
{
    const Registration registration;
    Plugin decoder{kLumvex};
    const win::MediaType video = win::MakeVideoType(8, 2, 24, BI_RGB, win::Coding::Raw);
    // PCM as a bare PCMWAVEFORMAT, as some peers describe it.
    win::MediaType audio = win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16);
    audio.cbFormat = sizeof(PCMWAVEFORMAT);
    // Video only, as far as the mask goes; setting the audio type enables audio all the same.
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &audio), PLUGIN_OK);
    EXPECT_EQ(decoder.Streams(), STREAM_VIDEO);
    for (const auto& [stream, type] : {std::pair{STREAM_VIDEO, &video}, {STREAM_AUDIO, &audio}})
    {
        const win::MediaType output = decoder.Type(stream);
        ASSERT_EQ(output.cbFormat, type->cbFormat);
        EXPECT_TRUE(output.subtype == type->subtype && !std::memcmp(output.pbFormat, type->pbFormat, output.cbFormat));
    }
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);

    const Bytes picture = RandomBytes(48, 1), sound = RandomBytes(100, 2);
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 5, 1, sound), PLUGIN_FAILED); // before the key frame
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 7, 1, picture), PLUGIN_OK);
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 9, 0, sound), PLUGIN_OK);
    // The gate stays open across a stop and a start.
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 11, 0, picture), PLUGIN_FAILED);
    EXPECT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 13, 0, picture), PLUGIN_OK);

    const std::vector<Frame> frames = decoder.Frames();
    ASSERT_EQ(frames.size(), 3u);
    const FrameHeader expected[] = {
        {FRAME_KIND_VIDEO, 48, 7, 1}, {FRAME_KIND_AUDIO, 100, 9, 0}, {FRAME_KIND_VIDEO, 48, 13, 0}};
    for (size_t index = 0; index < frames.size(); ++index)
    {
        EXPECT_EQ(std::memcmp(&frames[index].header, &expected[index], sizeof(FrameHeader)), 0) << index;
        EXPECT_TRUE(frames[index].data == (index == 1 ? sound : picture)) << index;
    }
}

TEST(Lumvex, ANullSubtypeDisablesItsStream)
{
    const Registration registration;
    Plugin decoder{kLumvex};
    win::MediaType none = Wmv3Type(kWidth, kHeight);
    none.subtype = GUID_NULL;
    const win::MediaType audio = win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO | STREAM_AUDIO), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &none), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &audio), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    // Without video no key frame is awaited; video frames are taken and dropped.
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 0, 0, Bytes(10)), PLUGIN_OK);
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, Bytes(10)), PLUGIN_OK);
    EXPECT_EQ(decoder.FrameCount(FRAME_KIND_AUDIO), 1u);
    EXPECT_EQ(decoder.FrameCount(FRAME_KIND_VIDEO), 0u);
}

TEST_P(LumvexMp3, StopNewTypesAndStartRebuildTheGraphOfBothStreams)
{
    const Registration registration;
    const InstalledCodec codec;
    Plugin decoder{kLumvex};
    const std::vector<Bytes> mp3Frames = Mp3Frames(ReadMedia("lumvex-tone.mp3"));
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO | STREAM_AUDIO), PLUGIN_OK);

    Bytes sent;
    for (const int32_t width : {kWidth, kWidth / 2})
    {
        const int32_t height = width * 3 / 4;
        const win::MediaType wmv3 = Wmv3Type(width, height), mp3 = Mp3Type(GetParam());
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK) << width;
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &mp3), PLUGIN_OK) << width;
        ExpectRgb24(decoder.Type(STREAM_VIDEO), width, height);
        // Its pins are connected already.
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_FAILED);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);

        const Bytes picture = RandomBytes(width * height * 3, width);
        sent.insert(sent.end(), picture.begin(), picture.end());
        ASSERT_EQ(Input(decoder, FRAME_KIND_VIDEO, width, 1, Deflate(picture)), PLUGIN_OK);
        for (size_t index = 0; index < 3; ++index)
            ASSERT_EQ(Input(decoder, FRAME_KIND_AUDIO, 0, 1, mp3Frames[index]), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }
    EXPECT_TRUE(decoder.Payload(FRAME_KIND_VIDEO) == sent);
    EXPECT_EQ(decoder.Frames(FRAME_KIND_VIDEO).back().header.time, kWidth / 2);
    EXPECT_GT(decoder.PayloadSize(FRAME_KIND_AUDIO), 0u);

    // A connection takes the buffer size that the one before it left: one picture of the smaller size. A frame longer
    // than that is refused whole.
    const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    const size_t before = decoder.FrameCount();
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, RandomBytes(kPictureSize / 4 + 1, 3)), PLUGIN_FAILED);
    EXPECT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, Deflate(Bytes(kPictureSize))), PLUGIN_OK);
    EXPECT_EQ(decoder.FrameCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(BothBlocks, LumvexMp3, testing::Values(Mp3Block::WaveFormatEx, Mp3Block::MpegLayer3));

TEST(Lumvex, DecodesFramesThatAnotherThreadSendsForMp3)
{
    const Registration registration;
    const InstalledCodec codec;
    Plugin decoder{kLumvex};
    const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight), mp3 = Mp3Type();
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO | STREAM_AUDIO), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &mp3), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);

    // As a driver's receive thread does, which has no COM of its own.
    const Bytes picture = RandomBytes(kPictureSize, 5);
    const std::vector<Bytes> sound = Mp3Frames(ReadMedia("lumvex-tone.mp3"));
    std::vector<int32_t> results;
    win::Thread sender;
    ASSERT_TRUE(sender.Start([&] {
        results.push_back(Input(decoder, FRAME_KIND_VIDEO, 0, 1, EncodePicture(picture)));
        for (const Bytes& frame : sound)
            results.push_back(Input(decoder, FRAME_KIND_AUDIO, 0, 1, frame));
    }));
    sender.Join();
    EXPECT_EQ(results, std::vector<int32_t>(sound.size() + 1, PLUGIN_OK));
    EXPECT_TRUE(decoder.Payload(FRAME_KIND_VIDEO) == picture);
    EXPECT_EQ(decoder.PayloadSize(FRAME_KIND_AUDIO), ReadMedia("lumvex-tone.pcm").size());
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
}

TEST(Lumvex, RefusesTypesThatNoInstalledDecoderTakes)
{
    const Registration registration;
    Plugin decoder{kLumvex};
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO | STREAM_AUDIO), PLUGIN_OK);
    win::MediaType shortWave = Mp3Type(), shortPcm = win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16);
    shortWave.cbFormat = sizeof(WAVEFORMATEX) - 1;
    shortPcm.cbFormat = sizeof(PCMWAVEFORMAT) - 1;
    const win::MediaType refused[][2] = {
        {Wmv3Type(kWidth, kHeight), {}}, // no WMV3 decoder without the test's codec
        {win::MakeVideoType(kWidth, kHeight, 24, win::FourCc("H264"), win::Coding::Compressed), {}},
        {{}, win::MakeAudioType(0x00FF, 2, 44100, 0)},
        {{}, shortWave},
        {{}, shortPcm},
        {{}, win::MediaType{}},
    };
    for (const auto& [video, audio] : refused)
    {
        const int32_t stream = video.cbFormat ? STREAM_VIDEO : STREAM_AUDIO;
        const win::MediaType& type = stream == STREAM_VIDEO ? video : audio;
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, stream, &type), PLUGIN_FAILED);
        // The output type tells what was refused.
        const win::MediaType output = decoder.Type(stream);
        EXPECT_TRUE(output.subtype == type.subtype && output.cbFormat == type.cbFormat);
    }
    const win::MediaType mp3 = Mp3Type();
    EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, 3, &mp3), PLUGIN_FAILED);
    EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, 0, &mp3), PLUGIN_FAILED);

    // Video without its whole format block is refused before a decoder that could take it reads the block.
    const InstalledCodec codec;
    win::MediaType noFormat = Wmv3Type(kWidth, kHeight), shortFormat = Wmv3Type(kWidth, kHeight);
    noFormat.SetFormat(nullptr, 0);
    shortFormat.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    for (const win::MediaType* type : {&noFormat, &shortFormat})
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, type), PLUGIN_FAILED) << type->cbFormat;
}

TEST(Lumvex, UnregisteredItTakesPassThroughTypesAndFailsWhatNeedsTheGraph)
{
    Plugin decoder{kLumvex};
    GUID guid{};
    EXPECT_EQ(decoder.Send(DEC_MSG_GET_TYPE_GUID, &guid), PLUGIN_OK);
    const win::MediaType mp3 = Mp3Type(), pcm = win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16);
    EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &mp3), PLUGIN_FAILED);
    EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &pcm), PLUGIN_OK);
    EXPECT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_FAILED);
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_FAILED);
    EXPECT_EQ(Input(decoder, FRAME_KIND_AUDIO, 0, 1, Bytes(4)), PLUGIN_FAILED);
    // With no filter made, the object still keeps the module.
    const win::Library library = Load(kLumvex);
    EXPECT_EQ(win::FindExport<HRESULT(__stdcall*)()>(library.Get(), "DllCanUnloadNow")(), S_FALSE);
}

TEST(Lumvex, UnregisteringRemovesWhatRegisteringWrote)
{
    const std::string path = BinPath(kLumvex);
    const std::string classes[] = {"CLSID\\{8CB1FF28-5C67-466B-8BE9-7B117014A8DE}",
                                   "CLSID\\{8CB1FF29-5C67-466B-8BE9-7B117014A8DE}"};
    const std::string filters = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\";
    const std::string decoderKey = std::string{kDecoderKey} + "\\d1b9ca69-d67b-48aa-a782-2c7c954f1bd9";
    const auto exists = [](HKEY root, const std::string& key) { return bool{win::RegistryKey::Open(root, key)}; };

    ASSERT_EQ(Register(kLumvex), S_OK);
    for (const std::string& key : classes)
    {
        const auto server = win::RegistryKey::Open(HKEY_CLASSES_ROOT, key + "\\InprocServer32");
        EXPECT_EQ(server.GetString(nullptr, MAX_PATH), path);
        EXPECT_EQ(server.GetString("ThreadingModel", MAX_PATH), "Both");
        EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, filters + key.substr(6)));
    }
    EXPECT_EQ(FindDecoder(Guid("d1b9ca69-d67b-48aa-a782-2c7c954f1bd9")), path);

    // Without its entry in the plug-in registry, unregistering fails before it touches the classes.
    ASSERT_EQ(UnregisterDecoderByPath(path.c_str()), 1);
    EXPECT_EQ(Unregister(kLumvex), E_FAIL);
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, classes[0]));

    ASSERT_EQ(Register(kLumvex), S_OK);
    EXPECT_EQ(Unregister(kLumvex), S_OK);
    for (const std::string& key : classes)
    {
        EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, key));
        EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, filters + key.substr(6)));
    }
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, decoderKey));
}

TEST(Lumvex, CanUnloadOnceTheLastObjectIsGone)
{
    const Registration registration;
    const InstalledCodec codec;
    const win::Library library = Load(kLumvex);
    const auto canUnload = win::FindExport<HRESULT(__stdcall*)()>(library.Get(), "DllCanUnloadNow");
    ASSERT_TRUE(canUnload);
    EXPECT_EQ(canUnload(), S_OK);
    {
        Plugin decoder{kLumvex};
        const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
}

} // namespace
} // namespace test
