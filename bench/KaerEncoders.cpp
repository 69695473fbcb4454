// Simulated Kaer encoders for the load benchmark, in a process of their own so that their threads and copies of the
// clip count neither in the decoding process's memory nor in its processor time. Encoder i listens on 127.0.1.(10+i)
// and streams the clip's first frames, 25 a second, to whoever asks. The benchmark ends the process.
//
//   kaer_encoders.exe --encoders N --seconds N

#include "bench/KaerEncoders.h"
#include "bench/Bench.h"
#include "tests/kaer/SimulatedEncoder.h"

#include <memory>

int main(int argc, char** argv)
{
    const double seconds = bench::Budget(argc, argv, 60);
    const int encoders = int(bench::Option(argc, argv, "encoders", 64));
    const std::vector<test::KaerFrame> clip = test::KaerVideoFrames(test::ReadMedia("bench-kaer.h264"));
    std::vector<test::Bytes> bursts;
    for (size_t index = 0; index < bench::KaerFramesIn(seconds) && index < clip.size(); ++index)
        bursts.push_back(clip[index].packets);

    std::vector<std::unique_ptr<test::SimulatedEncoder>> devices;
    for (int index = 0; index < encoders; ++index)
    {
        devices.push_back(
            std::make_unique<test::SimulatedEncoder>(bench::KaerAddress(index), uint16_t(0x1000 + index)));
        devices.back()->SetMedia(bursts, {1400}, bench::kKaerFrameInterval);
    }
    // Until the benchmark ends this process, or long after it should have.
    Sleep(DWORD((seconds * 2 + 60) * 1000));
    return 1;
}
