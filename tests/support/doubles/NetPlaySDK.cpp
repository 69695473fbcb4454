// A stand-in for NetPlaySDK.dll. Settings: a function's name for its result; "decode" 1 to make a picture of each
// input on a thread of the double's, one at a time, with strides "y stride" and "chroma stride" (by default 32 and 16
// bytes more than the rows).

#include "decoders/netplay/NetPlaySDK.h"
#include "tests/support/doubles/Fake.h"
#include "tests/support/doubles/Pattern.h"

#include <algorithm>
#include <map>
#include <optional>

using fake::Double;

namespace
{

struct Port
{
    NetPlayStreamHeader header;
    NetPlayDecodeCallback callback = nullptr;
    void* user = nullptr;
    bool playing = false;
    uint32_t inputs = 0;
};

std::mutex g_lock; ///< guards g_ports
std::map<int32_t, Port> g_ports;
/// Held through each decoded picture of an input, which the library makes on its one decoding thread: one after the
/// other, never two at once.
std::mutex g_decodeLock;

/// The port as it is now; nothing when it is not open.
std::optional<Port> FindPort(int32_t port)
{
    const std::lock_guard lock{g_lock};
    const auto found = g_ports.find(port);
    return found == g_ports.end() ? std::nullopt : std::optional{found->second};
}

std::vector<uint8_t> MakePlane(fake::Plane plane, int32_t width, int32_t height, int32_t stride, uint8_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, fake::kPadding);
    for (int32_t row = 0; row < height; ++row)
    {
        for (int32_t column = 0; column < width; ++column)
            bytes[static_cast<size_t>(row) * stride + column] = fake::PatternSample(plane, row, column, seed);
    }
    return bytes;
}

void CallBack(const Port& port, int32_t number, int32_t kind, const void* record)
{
    if (port.callback)
        port.callback(number, kind, record, port.user);
}

/// On the calling thread.
void DecodePicture(const Port& port, int32_t number, int32_t width, int32_t height, int32_t yStride,
                   int32_t chromaStride, uint32_t milliseconds, uint8_t seed)
{
    const auto y = MakePlane(fake::Plane::Y, width, height, yStride, seed);
    const auto u = MakePlane(fake::Plane::U, width / 2, height / 2, chromaStride, seed);
    const auto v = MakePlane(fake::Plane::V, width / 2, height / 2, chromaStride, seed);
    const NetPlayPicture picture{milliseconds, y.data(), u.data(), v.data(), yStride, chromaStride, width, height};
    CallBack(port, number, kNetPlayPicture, &picture);
}

} // namespace

int32_t __stdcall NetPlay_Startup(int32_t reserved)
{
    Double::Get().Initialise(__func__, reserved);
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetPlay_Cleanup()
{
    Double::Get().CleanUp(__func__);
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetPlay_OpenStream(int32_t port, const NetPlayStreamHeader* header, int32_t size)
{
    Double& fake = Double::Get();
    const NetPlayStreamHeader& h = *header;
    fake.Record(__func__, port, fake::Bytes{h.tag, sizeof h.tag}, h.word16, fake::Hex{h.videoFourCc}, h.word24, h.width,
                h.height, fake::Hex{h.audioFormatTag}, h.word34, h.audioChannels, h.audioRateWord, h.audioSampleRate,
                fake::Bytes{h.reserved, sizeof h.reserved}, size);
    if (const int32_t result = fake.ResultOf(__func__, 0))
        return result;
    const std::lock_guard lock{g_lock};
    return port >= 0 && size == sizeof h && g_ports.try_emplace(port, Port{.header = h}).second ? 0 : 1;
}

int32_t __stdcall NetPlay_CloseStream(int32_t port)
{
    Double::Get().Record(__func__, port);
    Double::Get().Join();
    if (const int32_t result = Double::Get().ResultOf(__func__, 0))
        return result;
    const std::lock_guard lock{g_lock};
    return g_ports.erase(port) ? 0 : 1;
}

int32_t __stdcall NetPlay_SetDecodeCallback(int32_t port, NetPlayDecodeCallback callback, void* user)
{
    Double::Get().Record(__func__, port, callback, user);
    if (const int32_t result = Double::Get().ResultOf(__func__, 0))
        return result;
    const std::lock_guard lock{g_lock};
    const auto found = g_ports.find(port);
    if (found == g_ports.end())
        return 1;
    found->second.callback = callback, found->second.user = user;
    return 0;
}

int32_t __stdcall NetPlay_Play(int32_t port, int32_t reserved)
{
    Double::Get().Record(__func__, port, reserved);
    if (const int32_t result = Double::Get().ResultOf(__func__, 0))
        return result;
    const std::lock_guard lock{g_lock};
    const auto found = g_ports.find(port);
    return found == g_ports.end() ? 1 : (found->second.playing = true, 0);
}

int32_t __stdcall NetPlay_Stop(int32_t port)
{
    Double::Get().Record(__func__, port);
    Double::Get().Join();
    if (const int32_t result = Double::Get().ResultOf(__func__, 0))
        return result;
    const std::lock_guard lock{g_lock};
    const auto found = g_ports.find(port);
    return found == g_ports.end() ? 1 : (found->second.playing = false, 0);
}

int32_t __stdcall NetPlay_InputData(int32_t port, const uint8_t* data, int32_t length)
{
    Double& fake = Double::Get();
    fake.Record(__func__, port, fake::Bytes{data, static_cast<size_t>(std::min(length, 4))}, length);
    std::optional<Port> open;
    {
        const std::lock_guard lock{g_lock};
        const auto found = g_ports.find(port);
        if (found == g_ports.end())
            return 1;
        ++found->second.inputs;
        open = found->second;
    }
    if (fake.Setting("decode", 0) && open->playing && length > 0)
    {
        const int32_t width = open->header.width, height = open->header.height;
        const auto yStride = static_cast<int32_t>(fake.Setting("y stride", width + 32));
        const auto chromaStride = static_cast<int32_t>(fake.Setting("chroma stride", width / 2 + 16));
        const uint8_t seed = data[0];
        fake.Spawn(
            [=] {
                const std::lock_guard decoding{g_decodeLock};
                DecodePicture(*open, port, width, height, yStride, chromaStride, open->inputs * 40, seed);
            },
            false);
    }
    return fake.ResultOf(__func__, 0);
}

/// Calls the port's decode callback with a picture of the pattern, from a thread of the double's, and waits for it;
/// 0 when the port is not open.
extern "C" __declspec(dllexport) int32_t DoublePicture(int32_t port, int32_t width, int32_t height, int32_t yStride,
                                                       int32_t chromaStride, uint32_t milliseconds, uint8_t seed)
{
    const auto open = FindPort(port);
    if (!open)
        return 0;
    Double::Get().Spawn([&] { DecodePicture(*open, port, width, height, yStride, chromaStride, milliseconds, seed); },
                        true);
    return 1;
}

/// The same for decoded audio, or for output of another kind with no record.
extern "C" __declspec(dllexport) int32_t
    DoubleAudio(int32_t port, int32_t kind, const uint8_t* pcm, int32_t length, uint32_t milliseconds)
{
    const auto open = FindPort(port);
    if (!open)
        return 0;
    const NetPlayAudio audio{.milliseconds = milliseconds, .unused = {}, .pcm = pcm, .length = length};
    Double::Get().Spawn([&] { CallBack(*open, port, kind, &audio); }, true);
    return 1;
}
