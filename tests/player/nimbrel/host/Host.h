#pragma once

// A host that drives players through their exports at random, as clients do and as they should not: players made and
// destroyed, streams fed whole, cut, damaged and switched, states, modes and settings changed, snapshots taken. What
// the callbacks hand back is checked in PlayerContext.h, snapshots and play times here.

#include "tests/player/nimbrel/host/Checks.h"
#include "tests/player/nimbrel/host/Clips.h"
#include "tests/player/nimbrel/host/Monitor.h"
#include "tests/player/nimbrel/host/PlayerContext.h"

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace host
{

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

    const test::NimbrelApi& m_api;
    Monitor& m_monitor;
    const std::vector<Clip>& m_clips;
    const std::vector<HWND> m_windows;
    const std::string m_folder;
    std::deque<PlayerContext> m_players;
};

} // namespace host
