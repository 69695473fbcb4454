// The road of one live stream, as a host follows it: find the driver in the registry, open the source with it, find
// the decoder that the driver names, feed the driver's frames to it for a while, and tell what came out.
//
//   ExampleHost <driver type id> <seconds> <address> <port> [<user> [<password> [<channel>]]]
//
// The source must open within <seconds>; decoding then runs for <seconds>. The last decoded picture is saved as
// picture.bmp in the current folder. The exit code is 0 when pictures were decoded, 1 when a step failed, 2 for
// wrong arguments.

#include "examples/Picture.h"
#include "examples/PluginObject.h"
#include "registry/KRReg.h"
#include "win/RegistryKey.h"

#include <rpc.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr char kPictureFile[] = "picture.bmp";
constexpr DWORD kOpenRetry = 250; // ms

struct Arguments
{
    std::string typeId;
    int seconds;
    ConnectionBlock connection;
};

/// printf, flushed at once: the user watches the lines come.
void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

void CopyField(const char* text, char (&field)[32], const char* what)
{
    if (std::strlen(text) >= sizeof field)
        throw Failure{std::string{what} + " is longer than 31 characters"};
    std::strcpy(field, text);
}

int Number(const char* text, int low, int high, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < low || value > high)
        throw Failure{std::string{what} + " must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high)};
    return static_cast<int>(value);
}

Arguments ParseArguments(int argc, char** argv)
{
    if (argc < 5 || argc > 8)
        throw Failure{"usage: ExampleHost <driver type id> <seconds> <address> <port> [<user> [<password> "
                      "[<channel>]]]"};
    Arguments arguments{argv[1], Number(argv[2], 1, 3600, "the duration"), {}};
    ConnectionBlock& connection = arguments.connection;
    CopyField(argv[3], connection.address, "the address");
    connection.port = Number(argv[4], 1, 65535, "the port");
    CopyField(argc > 5 ? argv[5] : "", connection.user, "the user name");
    CopyField(argc > 6 ? argv[6] : "", connection.password, "the password");
    CopyField(argc > 7 ? argv[7] : "0", connection.channel, "the channel");
    return arguments;
}

/// Lower case without braces: how KRReg names a plug-in's key.
std::string GuidText(GUID guid)
{
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&guid, &text) != RPC_S_OK)
        throw Failure{"out of memory"};
    const std::unique_ptr<RPC_CSTR, decltype(&RpcStringFreeA)> owner{&text, RpcStringFreeA};
    return reinterpret_cast<const char*>(text);
}

std::string Describe(const AM_MEDIA_TYPE& type)
{
    char text[160];
    if (const auto* video = win::FormatOf<VIDEOINFOHEADER>(&type); video && type.formattype == FORMAT_VideoInfo)
    {
        const BITMAPINFOHEADER& bitmap = video->bmiHeader;
        const DWORD code = bitmap.biCompression;
        const std::string coding = code == BI_RGB
                                       ? "RGB" + std::to_string(bitmap.biBitCount)
                                       : std::string{char(code), char(code >> 8), char(code >> 16), char(code >> 24)};
        std::snprintf(text, sizeof text, "%ldx%ld %s, %.4g pictures a second", long(bitmap.biWidth),
                      std::labs(bitmap.biHeight), coding.c_str(),
                      video->AvgTimePerFrame > 0 ? 1e7 / video->AvgTimePerFrame : 0.0);
        return text;
    }
    if (const auto* audio = win::FormatOf<WAVEFORMATEX>(&type); audio && type.formattype == FORMAT_WaveFormatEx)
    {
        char coding[24] = "PCM";
        if (audio->wFormatTag != WAVE_FORMAT_PCM)
            std::snprintf(coding, sizeof coding, "wave format 0x%04X", audio->wFormatTag);
        std::snprintf(text, sizeof text, "%s, %lu Hz, %u channels, %u bits", coding,
                      static_cast<unsigned long>(audio->nSamplesPerSec), audio->nChannels, audio->wBitsPerSample);
        return text;
    }
    return "in a form that this host does not read";
}

/// The path of the registered driver with this type id: its friendly name is the maker's name, a space and the id.
std::string FindDriver(const std::string& typeId)
{
    const std::string wanted = std::string{GetOEMName()} + ' ' + typeId;
    std::string found;
    const int count = GetKRCount();
    Say("%d drivers are registered:\n", count);
    for (int index = 0; index < count; ++index)
    {
        char name[kPluginNameSize] = "", path[kPluginPathSize] = "";
        if (!GetKRInfo(index, name, path))
            continue;
        Say("  %-16s %s\n", name, path);
        if (name == wanted)
            found = path;
    }
    if (found.empty())
        throw Failure{"no driver " + typeId + " is registered"};
    return found;
}

/// The "Path" of the decoder registered under the GUID that the driver names.
std::string FindDecoder(const GUID& typeGuid)
{
    const std::string key = std::string{kDecoderKey} + '\\' + GuidText(typeGuid);
    const auto path = win::RegistryKey::Open(HKEY_LOCAL_MACHINE, key).GetString("Path", kPluginPathSize);
    if (!path)
        throw Failure{"no decoder is registered under " + GuidText(typeGuid)};
    return *path;
}

/// What the plug-ins' threads hand to the host's: counted as it comes, and the latest picture.
class Output
{
public:
    /// The decoder that the driver's frames go to from now on.
    void Attach(const PluginObject& decoder) { m_decoder = &decoder; }

    /// The driver's frame callback, on the driver's thread. The frame is lent for the call, and goes on to the decoder
    /// within it.
    static void __stdcall OnCompressed(const FrameHeader* header, const uint8_t* data, void* user)
    {
        auto& self = *static_cast<Output*>(user);
        ++self.framesIn;
        self.bytesIn += header->length;
        if (const PluginObject* decoder = self.m_decoder)
            decoder->Send(DEC_MSG_INPUT, header, data);
    }

    /// The decoder's frame callback: on the decoder's thread, or within DEC_MSG_INPUT on the driver's.
    static void __stdcall OnDecoded(const FrameHeader* header, const uint8_t* data, void* user)
    {
        auto& self = *static_cast<Output*>(user);
        if (header->kind == FRAME_KIND_AUDIO)
        {
            ++self.audioBlocks;
            self.audioBytes += header->length;
            return;
        }
        if (header->kind != FRAME_KIND_VIDEO)
            return;
        int64_t none = -1;
        self.firstPictureTime.compare_exchange_strong(none, header->time);
        self.lastPictureTime = header->time;
        {
            const std::lock_guard lock{self.m_lock};
            self.m_picture.assign(data, data + header->length);
        }
        ++self.pictures;
    }

    static int32_t __stdcall OnStatus(int32_t code, void*)
    {
        Say("the driver reports status %d\n", code);
        return 0;
    }

    std::vector<uint8_t> LatestPicture() const
    {
        const std::lock_guard lock{m_lock};
        return m_picture;
    }

    std::atomic<uint64_t> framesIn = 0, bytesIn = 0, pictures = 0, audioBlocks = 0, audioBytes = 0;
    std::atomic<int64_t> firstPictureTime = -1, lastPictureTime = 0; ///< 100-ns units

private:
    std::atomic<const PluginObject*> m_decoder = nullptr;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_picture; ///< under m_lock
};

void Open(const PluginObject& driver, const Arguments& arguments)
{
    const ConnectionBlock& connection = arguments.connection;
    Say("opening %s port %d\n", connection.address, connection.port);
    // A source that is not there yet may come: try again until the time is up.
    int32_t error = 0;
    for (const ULONGLONG end = GetTickCount64() + arguments.seconds * 1000ull;;)
    {
        if (driver.Send(DRV_MSG_OPEN, &connection, &error) == PLUGIN_OK)
            return;
        if (GetTickCount64() >= end)
            throw Failure{"cannot open " + std::string{connection.address} + " port " +
                          std::to_string(connection.port) + " (error " + std::to_string(error) + ")"};
        Sleep(kOpenRetry);
    }
}

/// What the driver tells of its source once it is open.
struct Streams
{
    int32_t mask = 0;
    std::optional<win::MediaType> types[2]; ///< by stream - 1
    GUID decoderGuid{};
};

Streams ReadStreams(const PluginObject& driver)
{
    Streams streams;
    driver.Expect(DRV_MSG_GET_STREAMS, &streams.mask, nullptr, "the driver does not tell its streams");
    Say("streams: %d\n", streams.mask);
    for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
    {
        if (!(streams.mask & stream))
            continue;
        auto& type = streams.types[stream - 1];
        type = driver.Type(stream);
        Say("  %s: %s\n", stream == STREAM_VIDEO ? "video" : "audio", Describe(*type).c_str());
    }
    driver.Expect(DRV_MSG_GET_DECODER_GUID, &streams.decoderGuid, nullptr, "the driver does not name its decoder");
    return streams;
}

void SetUpDecoder(const PluginObject& decoder, const Streams& streams, Output& output)
{
    decoder.Expect(DEC_MSG_SET_STREAMS, ToArgument(streams.mask), nullptr, "the decoder refused the streams");
    for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
    {
        if (const auto& type = streams.types[stream - 1])
            decoder.Expect(DEC_MSG_SET_MEDIATYPE, ToArgument(stream), &*type, "the decoder refused a media type");
    }
    decoder.Expect(DEC_MSG_SET_FRAME_CALLBACK, reinterpret_cast<void*>(Output::OnDecoded), &output,
                   "the decoder refused the frame callback");
}

void Play(const PluginObject& driver, const PluginObject& decoder, Output& output, int seconds)
{
    // The decoder first, so that it has the first frame.
    decoder.Expect(DEC_MSG_START, nullptr, nullptr, "the decoder did not start");
    output.Attach(decoder);
    driver.Expect(DRV_MSG_START, nullptr, nullptr, "the driver did not start");
    for (int second = 1; second <= seconds; ++second)
    {
        Sleep(1000);
        Say("%4d s: %llu frames in, %llu pictures and %llu audio blocks out\n", second, output.framesIn.load(),
            output.pictures.load(), output.audioBlocks.load());
    }
    // The source first, so that no frame goes into a stopped decoder.
    driver.Expect(DRV_MSG_STOP, nullptr, nullptr, "the driver did not stop");
    driver.Expect(DRV_MSG_CLOSE, nullptr, nullptr, "the driver did not close");
    decoder.Expect(DEC_MSG_STOP, nullptr, nullptr, "the decoder did not stop");
}

/// `pictureType` and `soundType` are the decoder's output types.
void Report(const Output& output, const win::MediaType& pictureType, const win::MediaType& soundType)
{
    const auto* sound = win::FormatOf<WAVEFORMATEX>(&soundType);
    Say("received %llu frames, %llu bytes\n", output.framesIn.load(), output.bytesIn.load());
    Say("decoded %llu pictures (%.2f s to %.2f s) and %llu audio blocks (%.2f s of sound)\n", output.pictures.load(),
        std::max<int64_t>(output.firstPictureTime, 0) / 1e7, output.lastPictureTime / 1e7, output.audioBlocks.load(),
        sound && sound->nAvgBytesPerSec ? double(output.audioBytes) / sound->nAvgBytesPerSec : 0.0);
    if (output.pictures == 0)
        throw Failure{output.framesIn == 0 ? "no frames came from the source" : "the decoder gave no picture"};

    const auto* format = win::FormatOf<VIDEOINFOHEADER>(&pictureType);
    if (!format)
        throw Failure{"the decoder does not describe its pictures"};
    SavePicture(format->bmiHeader, output.LatestPicture(), kPictureFile);
    char where[MAX_PATH];
    if (!GetFullPathNameA(kPictureFile, MAX_PATH, where, nullptr))
        std::strcpy(where, kPictureFile);
    Say("saved the last picture to %s\n", where);
}

void Run(const Arguments& arguments)
{
    Output output;
    // Declared before the driver, so that the driver goes first and no frame reaches a decoder that is gone.
    std::optional<PluginObject> decoder;

    const PluginObject driver{FindDriver(arguments.typeId), kDriverEntryName};
    Say("driver: %s\n", driver.Name().c_str());
    driver.Expect(DRV_MSG_SET_FRAME_CALLBACK, reinterpret_cast<void*>(Output::OnCompressed), &output,
                  "the driver refused the frame callback");
    driver.Expect(DRV_MSG_SET_STATUS_CALLBACK, reinterpret_cast<void*>(Output::OnStatus), &output,
                  "the driver refused the status callback");
    Open(driver, arguments);
    const Streams streams = ReadStreams(driver);

    const std::string decoderPath = FindDecoder(streams.decoderGuid);
    decoder.emplace(decoderPath, kDecoderEntryName);
    Say("decoder: %s (%s) at %s\n", decoder->Name().c_str(), GuidText(streams.decoderGuid).c_str(),
        decoderPath.c_str());
    SetUpDecoder(*decoder, streams, output);

    Play(driver, *decoder, output, arguments.seconds);
    Report(output, decoder->Type(STREAM_VIDEO), decoder->Type(STREAM_AUDIO));
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Arguments> arguments;
    try
    {
        arguments = ParseArguments(argc, argv);
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "ExampleHost: %s\n", failure.what());
        return 2;
    }
    try
    {
        Run(*arguments);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "ExampleHost: %s\n", failure.what());
        return 1;
    }
}
