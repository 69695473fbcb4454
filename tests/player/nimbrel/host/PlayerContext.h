#pragma once

// One player place of the randomized host: the player in it, what the host has fed it, and the callbacks that hold
// what comes back to that.

#include "tests/player/nimbrel/host/Checks.h"
#include "tests/player/nimbrel/host/Monitor.h"
#include "win/Event.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace host
{

/// One player place, reused by the players made in it one after another.
struct PlayerContext
{
    /// A whole frame fed in input mode 2, known by the serial in its time stamp.
    struct Record
    {
        int32_t serial = 0;
        int32_t tag = 0;
        std::vector<Size> sizes; ///< empty for a flag record
        int flagLength = 0;
        bool clean = true;
    };

    int slot = 0;
    Monitor* monitor = nullptr;
    std::mutex calls; ///< one caller at a time, as the contract asks; guards the fields up to `checks`
    void* handle = nullptr;
    bool hostile = false; ///< damages and misfits streams; the others only cut and switch them
    int inputMode = 1;
    int state = 3;
    int playMode = 1;
    bool video = false;
    bool audio = false;
    int videoType = 0; ///< the decoder's stream type, 0 for none
    int audioType = 0;
    uint32_t videoSequence = 0;
    uint32_t audioSequence = 0;
    int32_t serial = 0;
    int snapshots = 0;

    std::mutex checks;      ///< guards the fields below, which the player's threads read in the callbacks
    bool videoClean = true; ///< no damage since the last stop: sizes are held to the streams fed
    SegmentMatcher segments;
    std::vector<Size> seen; ///< every size the decode callback has seen
    std::deque<Record> records;
    int32_t lastFlag = 0;
    bool audioClean = true;
    std::vector<std::pair<int, int>> audioFormats; ///< rate and channels of the MPEG audio fed since the last stop

    win::Event videoDrained{win::Event::AutoReset};
    win::Event audioDrained{win::Event::AutoReset};

    /// The player's callbacks, each with its player place as the user value: each checks what it is handed and
    /// reports a disagreement to the monitor.
    static void OnPicture(const DecodedFrame* picture, void* user);
    static void OnBlock(const DecodedAudio* block, void* user);
    static void OnVideoDrained(int queued, void* user);
    static void OnAudioDrained(int bytes, void* user);
    static void OnFlag(const void* data, int length, const VideoFrameInfo* record, void* user);
    static void OnDraw(void* user, HDC dc);
};

} // namespace host
