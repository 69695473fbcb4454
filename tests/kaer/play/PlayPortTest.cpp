#include "tests/kaer/play/PlayClient.h"

#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace test
{
namespace
{

constexpr int32_t kWidth = 176, kHeight = 144;
constexpr size_t kPicture = kWidth * kHeight * 3 / 2;

size_t ThreadsOfThisProcess()
{
    const win::Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
    THREADENTRY32 entry{.dwSize = sizeof entry};
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    return count;
}

TEST(PlayPorts, EndWithTheClientAndLeaveNoThreadBehind)
{
    const std::vector<Bytes> frames = PlayFrames();
    size_t before = 0;
    // The first round lets the system make the threads that it keeps for good.
    for (int round = 0; round < 2; ++round)
    {
        before = ThreadsOfThisProcess();
        Client client;
        Output output;
        const int32_t port = Start(client, output);
        int32_t other = -1;
        ASSERT_EQ(client.open(&other), 0);
        for (size_t i = 0; i < 12; ++i)
            ASSERT_EQ(client.input(port, frames[i].data(), static_cast<int32_t>(frames[i].size())), 0);
        ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= 5; }));
        EXPECT_GE(ThreadsOfThisProcess(), before + 6);
        EXPECT_EQ(client.unInitialize(), 0);
        output.closed = true;
        EXPECT_EQ(ThreadsOfThisProcess(), before) << "round " << round;
    }
}

TEST(PlayPorts, AreNumberedFromZeroAndReused)
{
    Client client;
    int32_t first = -1, second = -1, again = -1, chosen = 5, tooHigh = 64;
    EXPECT_EQ(client.open(nullptr), -1);
    EXPECT_EQ(client.open(&tooHigh), -1);
    ASSERT_EQ(client.open(&first), 0);
    ASSERT_EQ(client.open(&second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(client.close(0), 0);
    ASSERT_EQ(client.open(&again), 0);
    EXPECT_EQ(again, 0);
    ASSERT_EQ(client.open(&chosen), 0);
    EXPECT_EQ(chosen, 5);
    ASSERT_EQ(client.open(&chosen), 0) << "an open port is taken over";

    for (const int32_t bad : {-1, 64})
    {
        EXPECT_EQ(client.play(bad), -1);
        EXPECT_EQ(client.stop(bad), -1);
        EXPECT_EQ(client.close(bad), -1);
        EXPECT_EQ(client.playSound(bad), -1);
        EXPECT_EQ(client.stopSound(bad), -1);
        EXPECT_EQ(client.input(bad, nullptr, 0), -1);
        EXPECT_EQ(client.setCallbacks(bad, nullptr, nullptr, nullptr), -1);
    }
    const uint8_t byte = 0;
    EXPECT_EQ(client.play(9), -2) << "never opened";
    EXPECT_EQ(client.stop(9), -2);
    EXPECT_EQ(client.close(9), -2);
    EXPECT_EQ(client.playSound(9), -2);
    EXPECT_EQ(client.stopSound(9), -2);
    EXPECT_EQ(client.input(9, &byte, 1), -2);
    EXPECT_EQ(client.setCallbacks(9, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(client.input(1, nullptr, 4), -3);
    EXPECT_EQ(client.input(1, nullptr, 0), -3);
    EXPECT_EQ(client.input(1, &byte, -1), -3);
    EXPECT_EQ(client.close(1), 0);
    EXPECT_EQ(client.input(1, &byte, 1), 0) << "a closed port keeps its threads";

    // The end takes every port with it; afterwards every call fails, and a new start begins with port 0.
    EXPECT_EQ(client.unInitialize(), 0);
    int32_t none = -1;
    EXPECT_EQ(client.open(&none), -1);
    EXPECT_EQ(client.play(0), -2);
    EXPECT_EQ(client.input(0, &byte, 1), -2);
    ASSERT_EQ(client.initialize(), 0);
    ASSERT_EQ(client.open(&none), 0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(client.play(5), -2);
}

TEST(PlayPorts, AreSixtyFour)
{
    Client client;
    for (int32_t expected = 0; expected < kKaerPlayPorts; ++expected)
    {
        int32_t port = -1;
        ASSERT_EQ(client.open(&port), 0);
        EXPECT_EQ(port, expected);
    }
    int32_t port = -1;
    EXPECT_EQ(client.open(&port), -1) << "no free port";
    EXPECT_EQ(client.close(17), 0);
    ASSERT_EQ(client.open(&port), 0);
    EXPECT_EQ(port, 17);
}

TEST(PlayPorts, DecodeAKaerStreamToWhatFfmpegDecodes)
{
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const std::vector<Bytes> frames = PlayFrames();
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // A live source, paced by what comes out, so that the queue never overflows.
        ASSERT_TRUE(WaitFor([&] { return i < output.Pictures() + 8; })) << "frame " << i;
        ASSERT_EQ(client.input(port, frames[i].data(), static_cast<int32_t>(frames[i].size())), 0);
    }
    // The last frame waits for its successor in the port, the one before it in the decoder's input.
    ASSERT_TRUE(WaitFor([&] { return output.Pictures() == 48; }));
    Finish(client, port, output);

    const Bytes expected = ToYv12(ReadMedia("kaer-play.h264.yuv"), kWidth, kHeight);
    for (size_t i = 0; i < output.pictures.size(); ++i)
    {
        ASSERT_EQ(output.pictures[i].size(), kPicture);
        EXPECT_TRUE(std::equal(output.pictures[i].begin(), output.pictures[i].end(), expected.begin() + i * kPicture))
            << "picture " << i;
        // Each picture carries the time of the frames released by then: at least that of two frames later.
        EXPECT_GE(output.videoTimes[i], 100000 + 4 * (i + 2)) << "picture " << i;
        EXPECT_GE(output.videoTimes[i], output.videoTimes[i > 0 ? i - 1 : 0]);
    }
    EXPECT_EQ(output.late, 0);
}

TEST(PlayPorts, TakeTheirFrameCushionFromTheSettingsFileBesideTheLibrary)
{
    // The library with what it loads, in a folder of its own that holds the file.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kaer-cushion";
    std::filesystem::create_directories(folder);
    for (const auto& file : std::filesystem::directory_iterator{BinPath("")})
    {
        const std::string name = file.path().filename().string();
        if (name == "VaVode.dll" || name == "hi_h264dec.dll" || (name.starts_with("av") && name.ends_with(".dll")))
            std::filesystem::copy_file(file.path(), folder / name, std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream{folder / "VideoAdapters.ini"} << "[wirecushion frame]\r\n#0=9\r\n";

    Client client{(folder / "VaVode.dll").string()};
    Output output;
    const int32_t port = Start(client, output);
    const std::vector<Bytes> units = AccessUnits(ReadMedia("kaer-play.h264"));
    // Frames 190 ms apart, all queued at once. A release is followed by the next at once while the queue exceeds the
    // cushion by 4 frames or more, else by a wait of 190 ms less a quarter of it for each frame above the cushion. With
    // a cushion of 9 the 14th frame (which lets the 13th picture out) leaves 48 + 95 + 143 + 190 + 238 + 285 ms after
    // the 8th, and the 2nd (which lets the 1st out) before that; with the 5 that holds without the file, 143 ms after
    // the 12th, and the first 12 leave at once.
    for (uint16_t i = 0; i <= 20; ++i)
    {
        const uint32_t hundredths = 19u * i;
        const Bytes frame =
            MediaPacket(i, i, 1000 + hundredths / 100, static_cast<uint8_t>(hundredths % 100), 1, units[i]);
        ASSERT_EQ(client.input(port, frame.data(), static_cast<int32_t>(frame.size())), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= 1; }));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= 13; }));
    const auto paced = std::chrono::steady_clock::now() - first;
    Finish(client, port, output);
    EXPECT_GE(paced, std::chrono::milliseconds{500});
}

TEST(PlayPorts, NoAudioComesWithoutAWaveOutDevice)
{
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const Bytes tone = ReadMedia("av-tone.ul");
    const std::vector<Bytes> frames = PlayFrames();
    for (uint16_t i = 0; i < 30; ++i)
    {
        const Bytes audio = AudioPacket(i, {tone.data() + 160 * i, 160});
        ASSERT_EQ(client.input(port, audio.data(), static_cast<int32_t>(audio.size())), 0);
        ASSERT_EQ(client.input(port, frames[i].data(), static_cast<int32_t>(frames[i].size())), 0);
    }
    // Pictures show that the input was taken.
    ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= 20; }));
    Finish(client, port, output);
    EXPECT_EQ(output.AudioBlocks(), 0u);
}

TEST(PlayPorts, NeverCallBackAfterTheirCallbacksAreClearedWhileMediaArrives)
{
    Client client;
    const std::vector<Bytes> frames = PlayFrames();
    for (int round = 0; round < 6; ++round)
    {
        Output output;
        const int32_t port = Start(client, output);
        std::atomic<bool> feeding{true};
        std::thread feeder{[&] {
            for (size_t i = 0; feeding; i = (i + 1) % frames.size())
            {
                client.input(port, frames[i].data(), static_cast<int32_t>(frames[i].size()));
                Sleep(static_cast<DWORD>(round % 3 * 5));
            }
        }};
        ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= static_cast<size_t>(round); }));
        Finish(client, port, output);
        // Input to a closed port is still taken, and comes out nowhere.
        Sleep(50);
        feeding = false;
        feeder.join();
        EXPECT_EQ(output.late, 0) << "round " << round;
    }
    // The end, with a port still fed, neither hangs nor calls back afterwards.
    Output output;
    const int32_t port = Start(client, output);
    std::atomic<bool> feeding{true};
    std::thread feeder{[&] {
        for (size_t i = 0; feeding; i = (i + 1) % frames.size())
            client.input(port, frames[i].data(), static_cast<int32_t>(frames[i].size()));
    }};
    ASSERT_TRUE(WaitFor([&] { return output.Pictures() >= 3; }));
    EXPECT_EQ(client.unInitialize(), 0);
    output.closed = true;
    Sleep(50);
    feeding = false;
    feeder.join();
    EXPECT_EQ(output.late, 0);
}

} // namespace
} // namespace test
