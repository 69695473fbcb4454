// The randomized host of the stream player: several threads drive several players through the exports at random for a
// while, and every picture, audio block and snapshot that comes back is checked against its record. A finding (a
// crash, a call that has not returned within 10 s, a wrong picture or block) is printed with the seed and the last
// steps, and fails the run. The same seed makes the same choices on each thread.
//
//   player_host.exe [--seed N] [--seconds S] [--calls C] [--threads T] [--players P] [--keep-going]

#include "tests/player/nimbrel/host/Host.h"
#include "tests/support/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace
{

struct Options
{
    uint32_t seed = 6;
    int seconds = 40;
    uint64_t calls = 0; ///< 0: no bound
    int threads = 3;
    int players = 4;
    bool keepGoing = false;
};

Options ReadOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const auto value = [&] { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0ull; };
        if (!std::strcmp(argv[i], "--seed"))
            options.seed = static_cast<uint32_t>(value());
        else if (!std::strcmp(argv[i], "--seconds"))
            options.seconds = static_cast<int>(value());
        else if (!std::strcmp(argv[i], "--calls"))
            options.calls = value();
        else if (!std::strcmp(argv[i], "--threads"))
            options.threads = std::max(1, static_cast<int>(value()));
        else if (!std::strcmp(argv[i], "--players"))
            options.players = std::max(1, static_cast<int>(value()));
        else if (!std::strcmp(argv[i], "--keep-going"))
            options.keepGoing = true;
        // Anything else (the launcher's test filter) is not ours.
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono;
    const Options options = ReadOptions(argc, argv);
    host::Monitor monitor{options.seed, options.keepGoing, seconds{10}};
    monitor.CatchCrashes();
    std::printf("seed %u, %d s, %d threads, %d players\n", options.seed, options.seconds, options.threads,
                options.players);
    std::fflush(stdout);

    const test::NimbrelApi api;
    const std::vector<host::Clip> clips = host::LoadClips();
    // Windows on the virtual display when there is one; without, the players draw nowhere.
    std::vector<std::unique_ptr<test::Window>> windows;
    std::vector<HWND> handles;
    try
    {
        for (int i = 0; i < 2; ++i)
            handles.push_back(
                windows.emplace_back(std::make_unique<test::Window>(40 + 360 * i, 40, 352, 288))->Handle());
    }
    catch (const std::runtime_error&)
    {
        std::printf("no display: the players draw nowhere\n");
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);

    std::deque<host::Caller> callers(static_cast<size_t>(options.threads) + 1);
    for (size_t i = 0; i < callers.size(); ++i)
        callers[i].index = static_cast<int>(i);
    host::Host players{api, monitor, clips, handles, options.players, folder};
    monitor.StartWatchdog(&callers);

    const auto begin = steady_clock::now();
    const auto end = begin + seconds{options.seconds};
    std::atomic<uint64_t> steps{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < options.threads; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 random{options.seed * 7919u + static_cast<uint32_t>(i)};
            while (steady_clock::now() < end && (options.calls == 0 || monitor.TotalCalls() < options.calls))
                players.Step(callers[static_cast<size_t>(i)], random);
        });
    for (std::thread& thread : threads)
        thread.join();
    players.DestroyAll(callers.back());
    monitor.PrintFigures(steady_clock::now() - begin);
    return monitor.FindingCount() == 0 ? 0 : 1;
}
