#pragma once

// Input to a Kaer decoder as the host gives it.

#include "tests/support/Host.h"

#include <atomic>
#include <functional>

namespace test
{

/// One frame as DEC_MSG_INPUT, with time 0 and the sync flag.
inline int32_t Input(const Plugin& decoder, const Bytes& frame, int32_t kind = FRAME_KIND_VIDEO)
{
    const FrameHeader header{kind, static_cast<uint32_t>(frame.size()), 0, 1};
    return decoder.Send(DEC_MSG_INPUT, &header, frame.data());
}

/// Feeds frames as a live source does, no more than `ahead` ahead of what has come out by `output`.
inline void Feed(const Plugin& decoder, const std::vector<Bytes>& frames, int32_t kind, size_t ahead,
                 const std::function<size_t()>& output)
{
    for (size_t i = 0; i < frames.size(); ++i)
    {
        ASSERT_TRUE(WaitFor([&] { return i < output() + ahead; })) << "frame " << i;
        ASSERT_EQ(Input(decoder, frames[i], kind), PLUGIN_OK);
    }
}

/// The same, counting what the decoder delivered to the recording host.
inline void Feed(const Plugin& decoder, const std::vector<Bytes>& frames, int32_t kind, size_t ahead)
{
    Feed(decoder, frames, kind, ahead, [&] { return decoder.FrameCount(kind); });
}

/// A host whose frame callback raises an access violation at its first frame, and counts the frames after it.
struct FaultingHost
{
    static void __stdcall OnFrame(const FrameHeader*, const uint8_t*, void* user)
    {
        auto& self = *static_cast<FaultingHost*>(user);
        if (!self.faulted.exchange(true))
            *static_cast<volatile int*>(nullptr) = 1;
        ++self.frames;
    }

    /// Takes the decoder's frames from the recording host.
    void Attach(const Plugin& decoder)
    {
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_FRAME_CALLBACK, OnFrame, this), PLUGIN_OK);
    }

    std::atomic<bool> faulted{false};
    std::atomic<size_t> frames{0};
};

} // namespace test
