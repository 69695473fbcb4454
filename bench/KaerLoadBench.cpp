// Kaer encoders of 352 x 288 at 25 frames a second, simulated in a process of their own, through KR03-1 drivers into
// KR03-1 decoders in this one process. Pictures lost after each road's start, and memory.
//
//   kaer_load_bench.exe [--seconds N] [--encoders N]

#include "bench/Bench.h"
#include "bench/KaerEncoders.h"
#include "bench/Road.h"
#include "win/Handle.h"

#include <memory>

namespace
{

constexpr char kDriver[] = "KRDriver-KR03-1.dll";
constexpr char kDecoder[] = "KRDecoder-KR03-1.dll";
constexpr int32_t kDevicePort = 22616;
constexpr int64_t kPictureTime = 400'000;
constexpr size_t kHeldBack = 2;

/// The encoders' process, which runs until this ends it.
class EncoderProcess
{
public:
    EncoderProcess(int encoders, double seconds)
    {
        std::string line = '"' + test::BinPath("kaer_encoders.exe") + "\" --encoders " + std::to_string(encoders) +
                           " --seconds " + std::to_string(seconds);
        STARTUPINFOA startup{.cb = sizeof startup};
        PROCESS_INFORMATION started;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            throw std::runtime_error{"cannot start the encoders"};
        m_process.Reset(started.hProcess);
        CloseHandle(started.hThread);
    }

    ~EncoderProcess()
    {
        TerminateProcess(m_process.Get(), 0);
        WaitForSingleObject(m_process.Get(), INFINITE);
    }

private:
    win::Handle m_process;
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = bench::Budget(argc, argv, 60);
    const int encoders = int(bench::Option(argc, argv, "encoders", 64));
    const size_t sent = bench::KaerFramesIn(seconds);

    const size_t baseline = bench::PrivateBytes();
    const EncoderProcess devices{encoders, seconds};
    std::vector<std::unique_ptr<bench::Road>> roads;
    for (int index = 0; index < encoders; ++index)
    {
        roads.push_back(std::make_unique<bench::Road>(kDriver, kDecoder, kPictureTime));
        // The encoders' process may still be starting.
        const ConnectionBlock connection = test::Connection(bench::KaerAddress(index), kDevicePort, "admin", "1234");
        if (!test::WaitFor([&] { return roads.back()->Driver().Open(connection) == PLUGIN_OK; }))
        {
            std::fprintf(stderr, "encoder %d does not log in\n", index);
            return 1;
        }
    }
    for (const auto& road : roads)
        road->Start();

    Sleep(DWORD(std::min(5.0, seconds / 4) * 1000));
    const size_t warm = bench::PrivateBytes();
    // Every road has relayed the frames sent but the last, which waits for its successor, or has stalled.
    bool stalled = false;
    for (size_t relayed = 0, before = SIZE_MAX; relayed != before;)
    {
        before = relayed;
        if (test::WaitFor(
                [&] {
                    return std::all_of(roads.begin(), roads.end(),
                                       [&](const auto& road) { return road->Relayed() + 1 >= sent; });
                },
                std::chrono::seconds{5}))
            break;
        relayed = 0;
        for (const auto& road : roads)
            relayed += road->Relayed();
        stalled = relayed == before;
    }
    const size_t end = bench::PrivateBytes();
    // The decoders' last pictures.
    Sleep(1000);

    size_t pictures = 0, lost = 0, silent = 0, fewest = SIZE_MAX;
    for (const auto& road : roads)
    {
        pictures += road->Count().Pictures();
        // A picture's time is not its own frame's, so what is lost shows in the count: every frame from the first
        // key frame on but the last two, which the decoder still holds (the access unit waiting for its successor,
        // and the frame that the play port keeps).
        lost += road->Decodable() - std::min(road->Decodable(), road->Count().Pictures() + kHeldBack);
        silent += road->Count().Pictures() == 0 ? 1 : 0;
        fewest = std::min(fewest, road->Count().Pictures());
    }
    const std::string name = std::to_string(encoders) + " Kaer encoders 352x288";
    char figures[200];
    std::snprintf(figures, sizeof figures, "%zu pictures of %zu sent, %zu lost after the start, %zu silent%s", pictures,
                  sent * encoders, lost, silent, stalled ? ", stalled" : "");
    bench::Verdict(name + ": pictures", figures, lost == 0 && silent == 0 && !stalled);
    std::snprintf(figures, sizeof figures, "(the fewest pictures of one road: %zu of %zu)", fewest, sent);
    bench::Note("", figures);
    bench::Memory(name, baseline, warm, end, encoders, "352x288 from Kaer encoders");
    return 0;
}
