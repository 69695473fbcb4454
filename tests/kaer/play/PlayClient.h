#pragma once

// The play ports' exports as the Kaer decoder uses them, and what the ports hand out.

#include "kaer/VaVode.h"
#include "tests/kaer/play/KaerStream.h"
#include "win/Module.h"

#include <atomic>
#include <mutex>

namespace test
{

/// The client library as a decoder loads it, initialised for the test.
struct Client
{
    explicit Client(const std::string& path = BinPath("VaVode.dll")) : module{win::LoadLibraryAt(path.c_str())}
    {
        EXPECT_EQ(initialize(), 0);
    }
    ~Client() { unInitialize(); }

    win::Library module;
    template <class Function>
    Function Find(const char* name) const
    {
        const auto function = win::FindExport<Function>(module.Get(), name);
        EXPECT_TRUE(function) << name;
        return function;
    }

    decltype(&AVC_Initialize) initialize = Find<decltype(initialize)>("AVC_Initialize");
    decltype(&AVC_UnInitialize) unInitialize = Find<decltype(unInitialize)>("AVC_UnInitialize");
    decltype(&AVC_OpenStream) open = Find<decltype(open)>("AVC_OpenStream");
    decltype(&AVC_CloseStream) close = Find<decltype(close)>("AVC_CloseStream");
    decltype(&AVC_InputData) input = Find<decltype(input)>("AVC_InputData");
    decltype(&AVC_Play) play = Find<decltype(play)>("AVC_Play");
    decltype(&AVC_Stop) stop = Find<decltype(stop)>("AVC_Stop");
    decltype(&AVC_PlaySound) playSound = Find<decltype(playSound)>("AVC_PlaySound");
    decltype(&AVC_StopSound) stopSound = Find<decltype(stopSound)>("AVC_StopSound");
    decltype(&AVC_SetCallbackAfterDecode2) setCallbacks = Find<decltype(setCallbacks)>("AVC_SetCallbackAfterDecode2");
};

/// What a port hands out, recorded; `closed` marks the moment after which no call may come.
struct Output
{
    static void __stdcall OnVideo(int32_t port, const uint8_t* picture, int32_t size, uint32_t, uint32_t time,
                                  void* user)
    {
        auto& self = *static_cast<Output*>(user);
        self.Record(port, self.pictures, self.videoTimes, picture, size, time);
    }

    static void __stdcall OnAudio(int32_t port, const uint8_t* wav, int32_t length, uint32_t time, void* user)
    {
        auto& self = *static_cast<Output*>(user);
        self.Record(port, self.wav, self.audioTimes, wav, length, time);
    }

    void Record(int32_t port, std::vector<Bytes>& blocks, std::vector<uint32_t>& times, const uint8_t* data,
                int32_t size, uint32_t time)
    {
        if (closed)
            ++late;
        const std::lock_guard lock{mutex};
        EXPECT_EQ(port, expectedPort);
        blocks.emplace_back(data, data + size);
        times.push_back(time);
    }

    size_t Pictures()
    {
        const std::lock_guard lock{mutex};
        return pictures.size();
    }
    size_t AudioBlocks()
    {
        const std::lock_guard lock{mutex};
        return wav.size();
    }

    int32_t expectedPort = 0;
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
    std::mutex mutex; ///< guards the four below
    std::vector<Bytes> pictures;
    std::vector<uint32_t> videoTimes;
    std::vector<Bytes> wav;
    std::vector<uint32_t> audioTimes;
};

/// Opens a port as the Kaer decoder does.
inline int32_t Start(const Client& client, Output& output)
{
    int32_t port = -1;
    EXPECT_EQ(client.open(&port), 0);
    EXPECT_EQ(client.play(port), 0);
    EXPECT_EQ(client.playSound(port), 0);
    EXPECT_EQ(client.setCallbacks(port, Output::OnVideo, Output::OnAudio, &output), 0);
    output.expectedPort = port;
    return port;
}

/// Stops it as the Kaer decoder does.
inline void Finish(const Client& client, int32_t port, Output& output)
{
    EXPECT_EQ(client.setCallbacks(port, nullptr, nullptr, nullptr), 0);
    output.closed = true;
    EXPECT_EQ(client.stopSound(port), 0);
    EXPECT_EQ(client.stop(port), 0);
    EXPECT_EQ(client.close(port), 0);
}

} // namespace test
