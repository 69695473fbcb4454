// Pictures of any size, in planes of exactly the size they need, through the vector and plain picture kernels: both
// must give the same bytes and stay within the planes.

#include "player/nimbrel/MotionDeinterlacer.h"
#include "player/nimbrel/PlanarToUyvy.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct Planes
{
    // Takes its samples from the front of the input and moves `data` and `size` past them, so
    // later buffers get the bytes that follow.
    Planes(int width, int height, int pad, const uint8_t*& data, size_t& size)
        : stride{width + pad}, chromaStride{width / 2 + pad}
    {
        // Each plane from the first sample to the last one, so that a read past it is caught.
        y.resize(height == 0 ? 0 : size_t(stride) * (height - 1) + width);
        // The last row carries no padding. For 5 x 5 with pad 1, luma takes 6 * 4 + 5 = 29 bytes
        // and each chroma plane 3 * 1 + 2 = 5. A height of 1 leaves chroma empty.
        const size_t chroma = height / 2 == 0 ? 0 : size_t(chromaStride) * (height / 2 - 1) + width / 2;
        u.resize(chroma);
        v.resize(chroma);
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& byte : *plane)
            {
                // A short input still fills the planes: once it runs out, the rest gets a
                // constant.
                byte = size ? *data : 0x5A;
                if (size)
                    ++data, --size;
            }
    }
    int stride, chromaStride;
    std::vector<uint8_t> y, u, v;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 64, height = 1 + data[1] % 48, pad = data[2] % 5;
    data += 3;
    size -= 3;
    Planes first{width, height, pad, data, size};

    const int targetStride = width * 2 + pad;
    // Both targets start zeroed, so bytes that neither kernel writes, such as row padding, compare
    // equal, and a stray write by only one of them shows up.
    std::vector<uint8_t> vector(size_t(targetStride) * height), plain(vector.size());
    PlanarToUyvy(first.y.data(), first.stride, first.u.data(), first.v.data(), first.chromaStride, vector.data(), width,
                 height, targetStride);
    PlanarToUyvyPlain(first.y.data(), first.stride, first.u.data(), first.v.data(), first.chromaStride, plain.data(),
                      width, height, targetStride);
    if (vector != plain)
        std::abort();

    // The deinterlacer takes widths that are multiples of 4 and planes at full strides.
    const int even = width & ~3;
    if (even == 0)
        return 0;
    const int pitches[3] = {first.stride, first.stride / 2, first.stride / 2};
    if (pitches[1] < even / 2)
        return 0;
    std::vector<uint8_t> frames[2];
    for (auto& frame : frames)
    {
        // Room for a full luma plane and two quarter-size ones, with divisions rounding down:
        // pitch 5 and height 3 give 23 bytes, of which the planes take 15 + 2 + 2.
        frame.resize(size_t(pitches[0]) * height * 3 / 2 + 1);
        for (uint8_t& byte : frame)
        {
            byte = size ? *data : 0x33;
            if (size)
                ++data, --size;
        }
    }
    std::vector<uint8_t> outputs[2];
    MotionDeinterlacer* deinterlacers[2] = {MotionDeinterlacer::Create(), MotionDeinterlacer::Create()};
    for (int index = 0; index < 2; ++index)
    {
        // The first argument is the only difference between the two instances, so their outputs
        // can be compared byte for byte.
        if (!deinterlacers[index]->Init(index == 1, true, false, 0, -1, 5, 0, &even, &height, pitches, pitches))
            std::abort();
        outputs[index].assign(frames[0].size(), 0);
    }
    // The same instances take both pictures in order, so the second call also covers whatever they
    // keep from the first. The outputs are not cleared in between.
    for (int number = 1; number <= 2; ++number)
    {
        uint8_t* source = frames[number - 1].data();
        uint8_t* planes[3] = {source, source + pitches[0] * height,
                              source + pitches[0] * height + pitches[1] * (height / 2)};
        for (int index = 0; index < 2; ++index)
        {
            uint8_t* out = outputs[index].data();
            uint8_t* target[3] = {out, out + pitches[0] * height,
                                  out + pitches[0] * height + pitches[1] * (height / 2)};
            deinterlacers[index]->Process(number, 1, planes, target, planes);
        }
        if (outputs[0] != outputs[1])
            std::abort();
    }
    // The early returns all come before Create, so a run that finishes normally releases both
    // instances.
    for (MotionDeinterlacer* deinterlacer : deinterlacers)
        deinterlacer->Release();
    return 0;
}
