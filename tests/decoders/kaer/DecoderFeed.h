#pragma once

// Input to a Kaer decoder as the host gives it.

#include "tests/support/Host.h"

namespace test
{

/// One frame as DEC_MSG_INPUT, with time 0 and the sync flag.
inline int32_t Input(const Plugin& decoder, const Bytes& frame, int32_t kind = FRAME_KIND_VIDEO)
{
    const FrameHeader header{kind, static_cast<uint32_t>(frame.size()), 0, 1};
    return decoder.Send(DEC_MSG_INPUT, &header, frame.data());
}

/// Feeds frames as a live source does, no more than `ahead` ahead of what has come out.
inline void Feed(const Plugin& decoder, const std::vector<Bytes>& frames, int32_t kind, size_t ahead)
{
    for (size_t i = 0; i < frames.size(); ++i)
    {
        ASSERT_TRUE(WaitFor([&] { return i < decoder.FrameCount(kind) + ahead; })) << "frame " << i;
        ASSERT_EQ(Input(decoder, frames[i], kind), PLUGIN_OK);
    }
}

} // namespace test
