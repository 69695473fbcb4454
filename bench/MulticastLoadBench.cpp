// Transport streams of 720 x 576 at 6 Mbit/s, one per multicast group, through KR05-1 drivers into KR05-1 decoders in
// this one process: first one stream, then sixteen. Pictures lost, processor time per stream, and memory.
//
//   multicast_load_bench.exe [--seconds N] [--streams N]

#include "bench/Bench.h"
#include "bench/Road.h"
#include "win/Event.h"

#include <memory>
#include <thread>

namespace
{

constexpr char kDriver[] = "KRDriver-KR05-1.dll";
constexpr char kDecoder[] = "KRDecoder-KR05-1.dll";
constexpr size_t kDatagram = 7 * 188;
constexpr double kClipSeconds = 60;
constexpr int64_t kPictureTime = 400'000;

std::string Group(int index)
{
    return "239.1.3." + std::to_string(10 + index);
}

uint16_t Port(int index)
{
    return static_cast<uint16_t>(5200 + index);
}

struct Run
{
    size_t pictures = 0;
    size_t lost = 0;
    size_t silent = 0;   ///< streams that gave no picture at all
    double cpu = 0;      ///< seconds a second for each stream, the sender's own left out
    size_t warm = 0;     ///< private bytes once warm
    size_t end = 0;      ///< and at the end
    size_t baseline = 0; ///< before the streams opened
};

/// Sends the clip to every group at its own rate, from one thread, while the roads decode it.
Run Play(const test::Bytes& clip, int streams, double seconds)
{
    Run run;
    run.baseline = bench::PrivateBytes();
    std::vector<std::unique_ptr<test::UdpSender>> senders;
    std::vector<std::unique_ptr<bench::Road>> roads;
    for (int index = 0; index < streams; ++index)
    {
        senders.push_back(std::make_unique<test::UdpSender>(Group(index).c_str(), Port(index)));
        roads.push_back(std::make_unique<bench::Road>(kDriver, kDecoder, kPictureTime));
        // Open wants to see traffic; empty datagrams give it that and add nothing to the stream.
        std::atomic<bool> opened = false;
        std::jthread traffic{[&] {
            while (!opened)
            {
                senders.back()->Send({});
                Sleep(10);
            }
        }};
        const bool ok = test::WaitFor(
            [&] { return roads.back()->Driver().Open(test::Connection(Group(index), Port(index))) == PLUGIN_OK; });
        opened = true;
        if (!ok)
            throw std::runtime_error{"a driver does not open"};
        roads.back()->Start();
    }

    const double bytesPerSecond = double(clip.size()) / kClipSeconds;
    const size_t total = std::min(clip.size(), size_t(bytesPerSecond * seconds));
    std::atomic<double> senderSeconds = 0;
    win::Handle senderThread;
    const win::Event senderReady{win::Event::ManualReset};
    std::jthread sender{[&] {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        senderThread.Reset(self);
        senderReady.Set();
        const double start = bench::Now();
        for (size_t offset = 0; offset < total; offset += kDatagram)
        {
            const std::span<const uint8_t> datagram{clip.data() + offset, std::min(kDatagram, total - offset)};
            for (const auto& to : senders)
                to->Send(datagram);
            while ((bench::Now() - start) * bytesPerSecond < double(offset))
                Sleep(1);
        }
        senderSeconds = bench::ThreadSeconds(GetCurrentThread());
    }};

    // Warm-up: the first group of pictures, buffers filled, threads started.
    const double warmUp = std::min(5.0, seconds / 4);
    Sleep(DWORD(warmUp * 1000));
    senderReady.Wait();
    const double cpuStart = bench::ProcessSeconds() - bench::ThreadSeconds(senderThread.Get()),
                 wallStart = bench::Now();
    run.warm = bench::PrivateBytes();
    sender.join();
    const double cpuEnd = bench::ProcessSeconds() - senderSeconds, wallEnd = bench::Now();
    run.end = bench::PrivateBytes();
    run.cpu = (cpuEnd - cpuStart) / (wallEnd - wallStart) / streams;
    // The decoders' last pictures.
    Sleep(1000);
    for (const auto& road : roads)
    {
        run.pictures += road->Count().Pictures();
        run.lost += road->Count().Lost();
        run.silent += road->Count().Pictures() == 0 ? 1 : 0;
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = std::min(kClipSeconds, bench::Budget(argc, argv, 60));
    const int streams = int(bench::Option(argc, argv, "streams", 16));
    const test::Bytes clip = test::ReadMedia("bench-6mbit.ts");

    const Run one = Play(clip, 1, std::max(5.0, seconds / 3));
    const Run many = Play(clip, streams, seconds);
    const std::string name = std::to_string(streams) + " multicast streams 720x576 6 Mbit/s";
    char figures[200];
    std::snprintf(figures, sizeof figures, "%zu pictures in %.0f s, %zu lost, %zu streams silent", many.pictures,
                  seconds, many.lost, many.silent);
    bench::Verdict(name + ": pictures", figures, many.lost == 0 && many.silent == 0);
    std::snprintf(figures, sizeof figures, "(one stream: %zu pictures, %zu lost)", one.pictures, one.lost);
    bench::Note("", figures);
    bench::Compare(name + ": processor per stream", many.cpu * 100, one.cpu * 100, "% of a core", 1 / 1.25, false,
                   "one stream alone");

    bench::Memory(name, many.baseline, many.warm, many.end, streams, "720x576");
    return 0;
}
