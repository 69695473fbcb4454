#pragma once

// What the Lumvex tests share: registration, the test's WMV3 codec, media types and frames.

#include "tests/support/Host.h"

#include <mmreg.h>
#include <vfw.h>
#include <zlib.h>

#include <algorithm>

namespace test
{

constexpr char kLumvex[] = "Lumvex.dll";
constexpr DWORD kWmv3 = win::FourCc("WMV3");
constexpr int32_t kWidth = 64, kHeight = 48;
constexpr size_t kPictureSize = kWidth * kHeight * 3;
constexpr int64_t kMp3FrameTime = 1152 * 10'000'000LL / 44100;

/// Lumvex's classes, filters and plug-in entry, for as long as this lives.
struct Registration
{
    Registration() { EXPECT_EQ(Register(kLumvex), S_OK); }
    ~Registration() { EXPECT_EQ(Unregister(kLumvex), S_OK); }
};

/// The test's decompressor as the system's decoder of WMV3, for as long as this lives.
struct InstalledCodec
{
    InstalledCodec()
    {
        const std::string path = BinPath("InflateCodec.dll");
        EXPECT_TRUE(ICInstall(ICTYPE_VIDEO, kWmv3, reinterpret_cast<LPARAM>(path.c_str()), nullptr, ICINSTALL_DRIVER));
    }
    ~InstalledCodec() { EXPECT_TRUE(ICRemove(ICTYPE_VIDEO, kWmv3, 0)); }
};

inline win::MediaType Wmv3Type(int32_t width, int32_t height)
{
    return win::MakeVideoType(width, height, 24, kWmv3, win::Coding::Compressed);
}

/// How an MP3 type's format block is laid out: a bare WAVEFORMATEX, or the MPEGLAYER3WAVEFORMAT that streaming servers
/// send, with which the graph picks another decoder.
enum class Mp3Block
{
    WaveFormatEx,
    MpegLayer3,
};

inline void PrintTo(Mp3Block block, std::ostream* out)
{
    *out << (block == Mp3Block::WaveFormatEx ? "WAVEFORMATEX" : "MPEGLAYER3WAVEFORMAT");
}

/// 128 kbit/s stereo at 44.1 kHz, as lumvex-tone.mp3 is.
inline win::MediaType Mp3Type(Mp3Block block = Mp3Block::WaveFormatEx)
{
    win::MediaType type = win::MakeAudioType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0);
    if (block == Mp3Block::MpegLayer3)
    {
        static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);
        MPEGLAYER3WAVEFORMAT format{};
        format.wfx = *win::FormatOf<WAVEFORMATEX>(&type);
        format.wfx.nAvgBytesPerSec = 128000 / 8;
        format.wfx.nBlockAlign = 1;
        format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        format.wID = MPEGLAYER3_ID_MPEG;
        format.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
        format.nBlockSize = 417;
        format.nFramesPerBlock = 1;
        format.nCodecDelay = 1393;
        EXPECT_TRUE(type.SetFormat(&format, sizeof format));
    }
    return type;
}

inline void ExpectRgb24(const win::MediaType& type, int32_t width, int32_t height)
{
    const auto* picture = win::FormatOf<VIDEOINFOHEADER>(&type);
    ASSERT_TRUE(picture && type.subtype == MEDIASUBTYPE_RGB24 && type.formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(picture->bmiHeader.biWidth == width && std::abs(picture->bmiHeader.biHeight) == height);
    EXPECT_TRUE(picture->bmiHeader.biBitCount == 24 && picture->bmiHeader.biCompression == BI_RGB);
}

/// The frames of an MPEG-1 layer III file without tags.
inline std::vector<Bytes> Mp3Frames(const Bytes& file)
{
    static constexpr int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kRates[] = {44100, 48000, 32000, 0};
    std::vector<Bytes> frames;
    for (size_t at = 0; at + 4 <= file.size();)
    {
        const uint8_t* header = &file[at];
        const int kbps = kKbps[header[2] >> 4], rate = kRates[header[2] >> 2 & 3];
        if (header[0] != 0xFF || (header[1] & 0xFE) != 0xFA || kbps == 0 || rate == 0)
            throw std::runtime_error{"not an MPEG-1 layer III frame"};
        const size_t size = 144000 * kbps / rate + (header[2] >> 1 & 1);
        frames.emplace_back(file.begin() + at, file.begin() + std::min(at + size, file.size()));
        at += size;
    }
    return frames;
}

inline Bytes Deflate(std::span<const uint8_t> bytes)
{
    uLongf size = compressBound(bytes.size());
    Bytes deflated(size);
    EXPECT_EQ(compress2(deflated.data(), &size, bytes.data(), bytes.size(), 9), Z_OK);
    deflated.resize(size);
    return deflated;
}

/// A frame of the test codec: a key frame deflates the whole picture, another one its XOR with the picture before.
inline Bytes EncodePicture(std::span<const uint8_t> picture, std::span<const uint8_t> previous = {})
{
    Bytes coded{picture.begin(), picture.end()};
    for (size_t at = 0; at < previous.size() && at < coded.size(); ++at)
        coded[at] ^= previous[at];
    return Deflate(coded);
}

inline int32_t Input(const Plugin& decoder, int32_t kind, int64_t time, int32_t sync, std::span<const uint8_t> data)
{
    const FrameHeader header{kind, static_cast<uint32_t>(data.size()), time, sync};
    return decoder.Send(DEC_MSG_INPUT, &header, data.data());
}

/// 16-bit PCM of the same length, each sample within a few steps of the other decoder's: two decoders round apart
/// (2 steps at most, as measured), where a lost, doubled or shifted frame is off by hundreds.
inline void ExpectSamePcm(const Bytes& decoded, const Bytes& expected)
{
    ASSERT_EQ(decoded.size(), expected.size());
    int worst = 0;
    for (size_t at = 0; at + 1 < decoded.size(); at += 2)
    {
        const auto sample = [at](const Bytes& pcm) { return int16_t(pcm[at] | pcm[at + 1] << 8); };
        worst = std::max(worst, std::abs(sample(decoded) - sample(expected)));
    }
    EXPECT_LE(worst, 4);
}

} // namespace test
