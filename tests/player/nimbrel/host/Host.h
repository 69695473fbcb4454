#pragma once

// A host that drives players through their exports at random, as clients do and as they should not: players made and
// destroyed, streams fed whole, cut, damaged and switched, states, modes and settings changed, snapshots taken. Every
// picture, audio block, flag record and snapshot that comes back is checked (Checks.h).

#include "tests/player/nimbrel/host/Checks.h"
#include "tests/player/nimbrel/host/Clips.h"
#include "tests/player/nimbrel/host/Monitor.h"
#include "win/Event.h"

#include <deque>
#include <mutex>
#include <random>
#include <string>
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
};

class Host
{
public:
    Host(const test::NimbrelApi& api, Monitor& monitor, const std::vector<Clip>& clips, std::vector<HWND> windows,
         int players, std::string folder);

    /// One random step on a random player: made when its place is empty, else acted on.
    void Step(Caller& caller, std::mt19937& random);
    /// Destroys every player that is left.
    void DestroyAll(Caller& caller);

private:
    template <class Call>
    auto Watched(Caller& caller, PlayerContext& player, Export which, Call call)
    {
        return m_monitor.Watch(caller, which, player.slot, call);
    }

    void Create(Caller& caller, PlayerContext& player, std::mt19937& random);
    void Destroy(Caller& caller, PlayerContext& player);
    void Act(Caller& caller, PlayerContext& player, std::mt19937& random);

    void FeedVideo(Caller& caller, PlayerContext& player, std::mt19937& random);
    void FeedAudio(Caller& caller, PlayerContext& player, std::mt19937& random);
    void Start(Caller& caller, PlayerContext& player);
    void Pause(Caller& caller, PlayerContext& player);
    void Stop(Caller& caller, PlayerContext& player);
    void InitVideo(Caller& caller, PlayerContext& player, std::mt19937& random);
    void InitAudio(Caller& caller, PlayerContext& player, std::mt19937& random);
    void TakeSnapshot(Caller& caller, PlayerContext& player, std::mt19937& random);
    void CheckPlayTime(Caller& caller, PlayerContext& player);
    void Settings(Caller& caller, PlayerContext& player, std::mt19937& random);
    void Misuse(Caller& caller, PlayerContext& player, std::mt19937& random);

    /// A finding when a result is not one of those allowed.
    void Expect(PlayerContext& player, const char* call, int result, std::initializer_list<int> allowed);
    const Clip& PickClip(Kind kind, int type, bool hostile, std::mt19937& random) const;

    static void OnPicture(const DecodedFrame* picture, void* user);
    static void OnBlock(const DecodedAudio* block, void* user);
    static void OnVideoDrained(int queued, void* user);
    static void OnAudioDrained(int bytes, void* user);
    static void OnFlag(const void* data, int length, const VideoFrameInfo* record, void* user);
    static void OnDraw(void* user, HDC dc);

    const test::NimbrelApi& m_api;
    Monitor& m_monitor;
    const std::vector<Clip>& m_clips;
    const std::vector<HWND> m_windows;
    const std::string m_folder;
    std::deque<PlayerContext> m_players;
};

} // namespace host
