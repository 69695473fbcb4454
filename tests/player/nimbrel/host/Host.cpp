/*
 * Makes random calls on a set of players and compares the answers and output with its own record
 * of what each was given. Step holds a player's `calls` lock for a whole action, either creating
 * the player or letting Act draw one action by weight. Inside it, `checks` guards changes to the
 * fed segments, frame records and clean flags, and is never held across a call into the player. A
 * clean flag says that output may be judged strictly against input; spoiled or lost input clears
 * it, and Create and Stop can set it again.
 */
#include "tests/player/nimbrel/host/Host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace host
{
namespace
{

using namespace std::chrono_literals;

/// A stop that takes this long may have given up waiting for a thread, which may then still deliver old pictures.
constexpr auto kStopWaitLimit = 4500ms;
/// How many of the last whole frames may have given the picture that the display shows: the H.264 decoder's
/// reordering and the frames that it keeps waiting behind held pictures.
constexpr size_t kPictureDelay = 10;
// Must stay above kPictureDelay, or a snapshot could never gather enough records to be judged.
constexpr size_t kRecordsKept = 64;
// Goes into the second word of a frame's info to mark a flag record instead of a picture.
constexpr int kFlag = -1;

// Gives 0 to count - 1. `count` must be positive, since zero would divide by zero, so callers need
// lists that are not empty.
int Pick(std::mt19937& random, int count)
{
    return static_cast<int>(random() % static_cast<uint32_t>(count));
}

// The draw is 0 to 99, so 0 percent never happens and 100 always does.
bool Chance(std::mt19937& random, int percent)
{
    return Pick(random, 100) < percent;
}

template <class T>
T PickOf(std::mt19937& random, std::initializer_list<T> values)
{
    // Each position is equally likely, so a value listed twice comes up twice as often.
    return *(values.begin() + Pick(random, static_cast<int>(values.size())));
}

// Packs a size into one positive number while both sides stay below 32768: 176x144 gives 176 *
// 65536 + 144 = 11534480.
int32_t Tag(Size size)
{
    return size.width << 16 | size.height;
}

std::string Describe(const Clip& clip)
{
    return clip.name + " (type " + std::to_string(clip.type) + ")";
}

/// How a feed spoils its clip, if it does.
struct Cut
{
    size_t first = 0; ///< the unit it begins with
    size_t end = 0;   ///< one past the last unit
    size_t keep = 0;  ///< bytes kept of the last unit; its whole size when not cut
    bool damaged = false;
};

Cut PlanCut(const Clip& clip, bool hostile, std::mt19937& random)
{
    Cut cut;
    const size_t units = clip.units.size();
    // Only a hostile client begins in the middle of a clip, where a decoder may lack what it needs
    // to start.
    cut.first = hostile && Chance(random, 30) ? static_cast<size_t>(Pick(random, static_cast<int>(units))) : 0;
    // The end lies at least one past the first unit, so a cut is never empty: with 10 units and
    // first 4, the draw of 0 to 5 gives an end of 5 to 10.
    cut.end = Chance(random, 60) ? units : cut.first + 1 + static_cast<size_t>(Pick(random, int(units - cut.first)));
    cut.keep = clip.units[cut.end - 1].size();
    // At least one byte stays, and the draw may also give the whole size again. Comparing `keep`
    // with the unit's size tells whether anything was cut.
    if (Chance(random, 30))
        cut.keep = 1 + static_cast<size_t>(Pick(random, static_cast<int>(cut.keep)));
    cut.damaged = hostile && Chance(random, 30);
    return cut;
}

/// Flips bytes, overwrites a run, or writes a lying frame header, in place.
void Damage(std::vector<Bytes>& units, std::mt19937& random)
{
    // Only one unit of the feed is changed, and no unit changes its length.
    Bytes& unit = units[static_cast<size_t>(Pick(random, static_cast<int>(units.size())))];
    if (unit.empty())
        return;
    switch (Pick(random, 3))
    {
    case 0:
        // One to eight single-bit flips. Two may hit the same bit and cancel out.
        for (int flips = 1 + Pick(random, 8); flips > 0; --flips)
            unit[static_cast<size_t>(Pick(random, static_cast<int>(unit.size())))] ^= uint8_t(1 << Pick(random, 8));
        break;
    case 1:
    {
        const size_t at = static_cast<size_t>(Pick(random, static_cast<int>(unit.size())));
        // The run is shortened at the unit's end: 20 bytes before the end, a draw of 300 writes
        // 20.
        const size_t run = std::min(unit.size() - at, size_t(1 + Pick(random, 300)));
        for (size_t i = 0; i < run; ++i)
            unit[at + i] = static_cast<uint8_t>(random());
        break;
    }
    default:
        // A codec frame's length, kind, algorithm or size; elsewhere bytes near the start.
        if (unit.size() > 24)
            unit[static_cast<size_t>(PickOf(random, {5, 6, 7, 9, 10, 11, 12, 13, 14, 15}))] =
                static_cast<uint8_t>(random());
        break;
    }
}

/// Polls until the condition holds; false at the deadline.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds deadline)
{
    // The condition is tested before the clock, so it gets at least one try, and one more after
    // the last sleep. It may have side effects, as the snapshot poll does, because it runs once a
    // round.
    for (const auto end = std::chrono::steady_clock::now() + deadline; !condition(); Sleep(2))
        if (std::chrono::steady_clock::now() > end)
            return false;
    return true;
}

/// The file's bytes so far; none while it cannot be opened.
Bytes ReadWhatIsThere(const std::string& path)
{
    try
    {
        return test::ReadFile(path);
    }
    catch (const std::runtime_error&)
    {
        // An empty result makes ReadSnapshot answer an incomplete picture, so the poll goes on
        // while the file cannot be opened.
        return {};
    }
}

} // namespace

Host::Host(const test::NimbrelApi& api, Monitor& monitor, const std::vector<Clip>& clips, std::vector<HWND> windows,
           int players, std::string folder)
    : m_api{api}, m_monitor{monitor}, m_clips{clips}, m_windows{std::move(windows)}, m_folder{std::move(folder)}
{
    for (int i = 0; i < players; ++i)
    {
        // The contexts are made here once and used again for each player created in their place.
        // Their addresses are handed to the player as callback arguments, so they must not move.
        PlayerContext& player = m_players.emplace_back();
        player.slot = i;
        player.monitor = &m_monitor;
    }
}

void Host::Step(Caller& caller, std::mt19937& random)
{
    // There must be at least one player, as Pick cannot draw from none.
    PlayerContext& player = m_players[static_cast<size_t>(Pick(random, static_cast<int>(m_players.size())))];
    // Held until the action ends, so calls on one player do not interleave while other threads
    // work on other players. The actions rely on it being held and do not take it themselves.
    const std::lock_guard lock{player.calls};
    if (!player.handle)
        Create(caller, player, random);
    else
        Act(caller, player, random);
}

// Waits for an action in progress on each player before destroying it. Threads that still call
// Step afterwards would create new players, so they have to be finished first.
void Host::DestroyAll(Caller& caller)
{
    for (PlayerContext& player : m_players)
    {
        const std::lock_guard lock{player.calls};
        if (player.handle)
            Destroy(caller, player);
    }
}

// Reports an unexpected answer and lets the action go on. Start, Pause and Stop call it before
// they change `state`, so the text names the state in which the call was made.
void Host::Expect(PlayerContext& player, const char* call, int result, std::initializer_list<int> allowed)
{
    if (std::ranges::find(allowed, result) != allowed.end())
        return;
    std::ostringstream out;
    out << call << " on player " << player.slot << " (input mode " << player.inputMode << ", state " << player.state
        << ") answered " << result;
    m_monitor.Finding(out.str());
}

const Clip& Host::PickClip(Kind kind, int type, bool hostile, std::mt19937& random) const
{
    std::vector<const Clip*> matching, others;
    for (const Clip& clip : m_clips)
        if (clip.kind == kind)
            (clip.type == type ? matching : others).push_back(&clip);
    // A careful client gets a clip of its stream's type when there is one. A hostile one gets
    // another type in 40 percent of its feeds. With no type named, nothing matches and the draw is
    // among all clips of the kind. The clips must therefore include more than one type for each
    // kind.
    const auto& from = !matching.empty() && (!hostile || Chance(random, 60)) ? matching : others;
    return *from[static_cast<size_t>(Pick(random, static_cast<int>(from.size())))];
}

void Host::Create(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    // Five percent of players get a mode other than 1 or 2. Of the rest 60 percent get mode 1, so
    // overall it is 57 percent mode 1 and 38 percent mode 2.
    const int inputMode = Chance(random, 5) ? PickOf(random, {0, 3}) : Chance(random, 60) ? 1 : 2;
    const int video = Chance(random, 90) ? 1 : 0, audio = Chance(random, 80) ? 1 : 0;
    player.hostile = Chance(random, 40);
    m_monitor.Step(caller, "CreateNimbrelEx(" + std::to_string(inputMode) + ", " + std::to_string(video) + ", " +
                               std::to_string(audio) + ") in place " + std::to_string(player.slot) +
                               (player.hostile ? ", a hostile client" : ""));
    void* const handle = Watched(caller, player, Export::CreateNimbrelEx,
                                 [&] { return m_api.CreateNimbrelEx(inputMode, video, audio); });
    // The place stays without a handle, so a later Step that draws it tries again.
    if (!handle)
        return m_monitor.Finding("CreateNimbrelEx answered NULL");
    {
        const std::lock_guard lock{player.checks};
        // Clears what the previous player in this place left. `state` is 1 for running, 2 for
        // paused and 3 for stopped. The serial restarts together with the records, so old serials
        // cannot match. The packet sequence numbers and the snapshot counter are not reset; the
        // counter keeps file names from repeating.
        player.handle = handle;
        player.inputMode = inputMode;
        player.state = 3;
        player.playMode = 1;
        player.video = video;
        player.audio = audio;
        player.videoType = player.audioType = 0;
        player.serial = 0;
        player.videoClean = player.audioClean = true;
        player.segments.Clear();
        player.seen.clear();
        player.records.clear();
        player.lastFlag = 0;
        player.audioFormats.clear();
    }
    m_monitor.Count("players made in input mode " + std::to_string(inputMode));
    // Callbacks are set before the streams are named and started below, and before any input, so
    // output has somewhere to go from the first picture or block on.
    Watched(caller, player, Export::NBSetVideoDecodeCallback,
            [&] { return m_api.NBSetVideoDecodeCallback(handle, PlayerContext::OnPicture, &player); });
    Watched(caller, player, Export::NBSetAudioDecodeCallback,
            [&] { return m_api.NBSetAudioDecodeCallback(handle, PlayerContext::OnBlock, &player); });
    Watched(caller, player, Export::SetVideoDequeCallback,
            [&] { return m_api.SetVideoDequeCallback(handle, PlayerContext::OnVideoDrained, &player); });
    Watched(caller, player, Export::SetAudioDequeCallback,
            [&] { return m_api.SetAudioDequeCallback(handle, PlayerContext::OnAudioDrained, &player); });
    Watched(caller, player, Export::SetFrameFlagCallback,
            [&] { return m_api.SetFrameFlagCallback(handle, PlayerContext::OnFlag, &player); });
    if (Chance(random, 50))
        Watched(caller, player, Export::SetVideoDrawCallback,
                [&] { return m_api.SetVideoDrawCallback(handle, &player, PlayerContext::OnDraw); });
    if (!m_windows.empty() && Chance(random, 80))
    {
        HWND window = m_windows[static_cast<size_t>(Pick(random, static_cast<int>(m_windows.size())))];
        Watched(caller, player, Export::SetDisplayWnd, [&] { return m_api.SetDisplayWnd(handle, window); });
    }
    // Most clients name their streams and start at once.
    if (Chance(random, 70))
        InitVideo(caller, player, random);
    if (Chance(random, 70))
        InitAudio(caller, player, random);
    if (Chance(random, 70))
        Start(caller, player);
}

// Precondition: the handle is set and the caller holds `calls`.
void Host::Destroy(Caller& caller, PlayerContext& player)
{
    m_monitor.Step(caller, "DestroyNimbrel of player " + std::to_string(player.slot));
    const int result =
        Watched(caller, player, Export::DestroyNimbrel, [&] { return m_api.DestroyNimbrel(player.handle); });
    Expect(player, "DestroyNimbrel", result, {0});
    // The handle is cleared whatever the call answered, so the next Step on this place creates a
    // new player and does not touch the old one.
    const std::lock_guard lock{player.checks};
    player.handle = nullptr;
}

void Host::Act(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    enum Action
    {
        kFeedVideo,
        kFeedAudio,
        kStart,
        kPause,
        kStop,
        kInitVideo,
        kInitAudio,
        kSnapshot,
        kPlayTime,
        kSettings,
        kMisuse,
        kDestroy,
    };
    // The weights add up to 95, so a video feed comes up in 30 of 95 draws and a destroy in one.
    // The sum is computed below, so a weight can change without other edits.
    static constexpr std::pair<Action, int> kWeights[] = {
        {kFeedVideo, 30}, {kFeedAudio, 16}, {kStart, 12},   {kPause, 3},     {kStop, 3},   {kInitVideo, 5},
        {kInitAudio, 4},  {kSnapshot, 4},   {kPlayTime, 2}, {kSettings, 12}, {kMisuse, 3}, {kDestroy, 1},
    };
    int total = 0;
    for (const auto& [action, weight] : kWeights)
        total += weight;
    // Takes off each weight until the draw falls within one: 50 less 30 is 20, less 16 is 4, and 4
    // is below 12, which chooses kStart.
    int draw = Pick(random, total);
    Action chosen = kFeedVideo;
    for (const auto& [action, weight] : kWeights)
    {
        if (draw < weight)
        {
            chosen = action;
            break;
        }
        draw -= weight;
    }
    switch (chosen)
    {
    case kFeedVideo:
        return FeedVideo(caller, player, random);
    case kFeedAudio:
        return FeedAudio(caller, player, random);
    case kStart:
        return Start(caller, player);
    case kPause:
        return Pause(caller, player);
    case kStop:
        return Stop(caller, player);
    case kInitVideo:
        return InitVideo(caller, player, random);
    case kInitAudio:
        return InitAudio(caller, player, random);
    case kSnapshot:
        return TakeSnapshot(caller, player, random);
    case kPlayTime:
        return CheckPlayTime(caller, player);
    case kSettings:
        return Settings(caller, player, random);
    case kMisuse:
        return Misuse(caller, player, random);
    case kDestroy:
        return Destroy(caller, player);
    }
}

void Host::Start(Caller& caller, PlayerContext& player)
{
    m_monitor.Step(caller, "StartPlayer of player " + std::to_string(player.slot));
    Expect(player, "StartPlayer",
           Watched(caller, player, Export::StartPlayer, [&] { return m_api.StartPlayer(player.handle); }), {0});
    // Set even when the answer was unexpected; Expect has reported it by then.
    player.state = 1;
}

void Host::Pause(Caller& caller, PlayerContext& player)
{
    m_monitor.Step(caller, "PausePlayer of player " + std::to_string(player.slot));
    Expect(player, "PausePlayer",
           Watched(caller, player, Export::PausePlayer, [&] { return m_api.PausePlayer(player.handle); }), {0});
    // A stopped player stays stopped when it is paused, so only a running one changes state.
    if (player.state == 1)
        player.state = 2;
}

void Host::Stop(Caller& caller, PlayerContext& player)
{
    m_monitor.Step(caller, "StopPlayer of player " + std::to_string(player.slot));
    // Taken before the call, because the length of the stop decides below whether late pictures
    // are possible.
    const auto begin = std::chrono::steady_clock::now();
    Expect(player, "StopPlayer",
           Watched(caller, player, Export::StopPlayer, [&] { return m_api.StopPlayer(player.handle); }), {0});
    // Pausing counts as running here. Stopping a stopped player resets nothing, so its flags stay
    // as they were.
    const bool wasRunning = player.state != 3;
    player.state = 3;
    if (!wasRunning)
        return;
    // The decode threads have stopped and their decoders were reset: what comes now comes from new input.
    const std::lock_guard lock{player.checks};
    // A stop of 4600 ms leaves video unclean, and pictures are then not held to the segments until
    // a quicker stop. Audio becomes clean either way.
    const bool acknowledged = std::chrono::steady_clock::now() - begin < kStopWaitLimit;
    player.videoClean = acknowledged;
    player.segments.Clear();
    player.audioClean = true;
    player.audioFormats.clear();
}

void Host::InitVideo(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    // A hostile client names a type outside the known ones in a fifth of its calls; a careful one
    // never does.
    const int type =
        !player.hostile || Chance(random, 80) ? PickOf(random, {2, 10, 100}) : PickOf(random, {0, 5, -1, 1000});
    // A careful client changes the stream type of a stopped player only.
    if (!player.hostile && type != player.videoType && player.state != 3)
        Stop(caller, player);
    m_monitor.Step(caller, "InitVideoStream(" + std::to_string(type) + ") of player " + std::to_string(player.slot));
    const int result =
        Watched(caller, player, Export::InitVideoStream, [&] { return m_api.InitVideoStream(player.handle, type); });
    // The expected answer depends only on whether the player has video: an unknown type is still
    // expected to answer 0.
    Expect(player, "InitVideoStream", result, {player.video ? 0 : -1});
    // Unknown types are kept as 0, which elsewhere means that no decoder is there.
    const int known = (type == 2 || type == 10 || type == 100) ? type : 0;
    const std::lock_guard lock{player.checks};
    // Input already taken for the old decoder goes to the new one.
    if (player.state != 3 && known != player.videoType)
    {
        // Both the flag and the records lose their standing: the flag stops later segments from
        // being judged, and the records keep snapshots from being judged by frames that the wrong
        // decoder may have taken. Naming the same type again, or naming one while stopped, costs
        // nothing.
        player.videoClean = false;
        for (auto& record : player.records)
            record.clean = false;
    }
    player.videoType = known;
}

void Host::InitAudio(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    const int type =
        !player.hostile || Chance(random, 80) ? PickOf(random, {2, 3, 6, 100}) : PickOf(random, {0, 7, -1});
    m_monitor.Step(caller, "InitAudioStream(" + std::to_string(type) + ") of player " + std::to_string(player.slot));
    const int result =
        Watched(caller, player, Export::InitAudioStream, [&] { return m_api.InitAudioStream(player.handle, type); });
    // With audio on, both answers are accepted for any type; with audio off only -1 is.
    Expect(player, "InitAudioStream", result,
           player.audio ? std::initializer_list<int>{0, -1} : std::initializer_list<int>{-1});
    const int known = (type == 2 || type == 3 || type == 6 || type == 100) ? type : 0;
    const std::lock_guard lock{player.checks};
    // Naming the same type again keeps the flag and the formats. A change clears both without a
    // stop, unlike video, where a change on a running player spoils the record.
    if (known != player.audioType)
    {
        player.audioClean = true; // a new decoder holds nothing
        player.audioFormats.clear();
    }
    player.audioType = known;
}

// Spoils, sends and records one run of video units. In mode 1 they go in as a byte stream with a
// segment that bounds the pictures; otherwise each goes in as a frame with its own record. A
// careful client with no stream type spends its turn on InitVideo and feeds in a later one.
void Host::FeedVideo(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    // A careful client names its stream before it feeds it.
    if (!player.hostile && player.videoType == 0)
        return InitVideo(caller, player, random);
    // Mostly it plays what it feeds; a stopped player drops the input.
    if (!player.hostile && player.state == 3 && Chance(random, 80))
        Start(caller, player);
    const Clip& clip = PickClip(Kind::Video, player.videoType, player.hostile, random);
    const Cut cut = PlanCut(clip, player.hostile, random);
    // A copy, because the last unit is shortened and Damage writes in place, while the clips are
    // shared by all feeds.
    std::vector<Bytes> units(clip.units.begin() + static_cast<ptrdiff_t>(cut.first),
                             clip.units.begin() + static_cast<ptrdiff_t>(cut.end));
    units.back().resize(cut.keep);
    if (cut.damaged)
        Damage(units, random);
    // Modes 0 and 3 count as whole-frame input for video. For audio only mode 2 does.
    const bool wholeFrames = player.inputMode != 1;
    // A byte stream of codec frames that is cut inside a packet is damage; one cut between packets only loses a frame.
    const bool cutInPacket = clip.framed && !wholeFrames && player.hostile && Chance(random, 20);
    // A shortened last unit does not spoil the feed. The recorded count is an upper limit, so a
    // picture that fails to come out is no disagreement.
    const bool clean = !cut.damaged && cut.first == 0 && clip.type == player.videoType && !cutInPacket;
    std::ostringstream step;
    step << "feed " << Describe(clip) << " units " << cut.first << " to " << cut.end << ", last cut to " << cut.keep
         << (cut.damaged ? ", damaged" : "") << ", to player " << player.slot << " (mode " << player.inputMode
         << ", type " << player.videoType << ", state " << player.state << ")";
    m_monitor.Step(caller, step.str());
    m_monitor.Count("video streams fed");
    if (player.state != 3 && player.videoType != 0)
        m_monitor.Count("video streams fed to a running decoder");
    m_monitor.Count("video streams fed: " + clip.name);
    // One second for the whole feed, not for each piece, so a player that takes nothing cannot
    // hold up the thread for long.
    const auto deadline = std::chrono::steady_clock::now() + 1s;

    if (!wholeFrames)
    {
        // Skips one sequence number, as if a packet had been lost between the last feed and this
        // one. The payload itself is complete, so the feed remains clean.
        const bool lose = clip.framed && Chance(random, 20);
        Bytes stream;
        if (clip.framed)
        {
            player.videoSequence += lose ? 1 : 0;
            // Pieces of 100 to 1499 payload bytes. The player's counter is passed in, so numbers
            // run on from feed to feed.
            stream = Packetise(units, 100 + static_cast<size_t>(Pick(random, 1400)), &player.videoSequence);
            if (cutInPacket)
                stream.resize(stream.size() - static_cast<size_t>(1 + Pick(random, 7)));
        }
        else
            for (const Bytes& unit : units)
                stream.insert(stream.end(), unit.begin(), unit.end());
        {
            const std::lock_guard lock{player.checks};
            // Recorded before the first byte goes in, since pictures may come out while the rest
            // is still being fed. Ten units that may come out as fields allow 20 pictures. Once
            // the flag is false, even a clean feed adds no segment until the flag is set again.
            if (clean && player.videoClean)
                player.segments.Feed({clip.sizes, static_cast<int>(units.size()) * clip.picturesPerUnit});
            else
                player.videoClean = false;
        }
        // Pieces of random length fall anywhere, so units, packets and start codes are split
        // across calls.
        const int largest = PickOf(random, {64, 2048, 6000, 40000});
        for (size_t offset = 0; offset < stream.size();)
        {
            const int size = static_cast<int>(std::min<size_t>(stream.size() - offset, 1 + Pick(random, largest)));
            const int result = Watched(caller, player, Export::InputVideo,
                                       [&] { return m_api.InputVideo(player.handle, stream.data() + offset, size); });
            Expect(player, "InputVideo", result, {0, -1, -2});
            // The offset moves only when the piece was taken. A refused piece is offered again
            // from the same byte, with a newly drawn length.
            if (result == 0)
            {
                offset += static_cast<size_t>(size);
                continue;
            }
            // A full ring: the decode thread takes slots out unless it has no decoder or waits for the display.
            if (result != -1 || player.videoType == 0 || std::chrono::steady_clock::now() > deadline)
            {
                // The rest of the stream is dropped at an arbitrary byte, so whatever follows
                // would join a broken unit and can no longer be judged.
                const std::lock_guard lock{player.checks};
                player.videoClean = false;
                m_monitor.Count("video feeds given up");
                break;
            }
            Sleep(2);
        }
        return;
    }

    {
        // A frame that gives two pictures, or one that may, puts the pictures behind their frames until the next stop.
        const std::lock_guard lock{player.checks};
        if (!clean || clip.picturesPerUnit > 1)
            player.videoClean = false;
    }
    for (Bytes& unit : units)
    {
        PlayerContext::Record record;
        // Serials begin at 1 after Create, which leaves 0 to mean that no frame has been shown.
        record.serial = ++player.serial;
        record.tag = Tag(clip.sizes.front());
        record.sizes = clip.sizes;
        record.clean = player.videoClean;
        const bool flag = Chance(random, 10);
        if (flag)
        {
            // A flag record goes in place of the unit, whose data is not sent. The empty size list
            // is how the later checks recognise one.
            record.sizes.clear();
            record.flagLength = Chance(random, 50) ? 0 : 1 + Pick(random, 64);
        }
        VideoFrameInfo info{};
        // Words 6 and 7 are the pair that GetPlayTimeEx is expected to give back, so CheckPlayTime
        // and the snapshot check can find the frame by its serial.
        info.words[0] = player.slot;
        info.words[1] = flag ? kFlag : 0;
        info.words[6] = record.serial;
        info.words[7] = record.tag;
        {
            // The record goes in before the call, because the frame may come out before the call
            // returns. It is taken back below if the frame is refused. Beyond 64 records the
            // oldest is dropped.
            const std::lock_guard lock{player.checks};
            player.records.push_back(record);
            if (player.records.size() > kRecordsKept)
                player.records.pop_front();
        }
        // The bytes repeat the low byte of the serial, so serial 300 fills them with 44.
        const Bytes flagBytes(static_cast<size_t>(record.flagLength), static_cast<uint8_t>(record.serial));
        // An empty flag is passed as a null pointer with length 0.
        const uint8_t* data = flag ? (flagBytes.empty() ? nullptr : flagBytes.data()) : unit.data();
        const int length = flag ? record.flagLength : static_cast<int>(unit.size());
        // Up to three offers. Only -3 is worth another, after waiting for the queue to drain; any
        // other refusal ends the unit at once.
        for (int offers = 0;; ++offers)
        {
            const int result = Watched(caller, player, Export::NBInputVideoFrame,
                                       [&] { return m_api.NBInputVideoFrame(player.handle, data, length, &info); });
            Expect(player, "NBInputVideoFrame", result, {0, -1, -2, -3});
            if (result == 0)
                break;
            if (result != -3 || offers == 2 || std::chrono::steady_clock::now() > deadline)
            {
                // Not queued: it gives no picture.
                const std::lock_guard lock{player.checks};
                // The search goes by serial because the record need not be the only one left from
                // this feed. The number is not used again, so gaps in the serials are normal.
                std::erase_if(player.records, [&](const auto& fed) { return fed.serial == record.serial; });
                break;
            }
            // A client that follows the contract waits for the queue to drain; this one also gives up.
            player.videoDrained.Wait(200);
        }
    }
}

// Follows the course of FeedVideo, but keeps no record of single frames: clean audio is described
// only by the flag and the list of MPEG formats fed.
void Host::FeedAudio(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    if (!player.hostile && player.audioType == 0)
        return InitAudio(caller, player, random);
    const Clip& clip = PickClip(Kind::Audio, player.audioType, player.hostile, random);
    const Cut cut = PlanCut(clip, player.hostile, random);
    std::vector<Bytes> units(clip.units.begin() + static_cast<ptrdiff_t>(cut.first),
                             clip.units.begin() + static_cast<ptrdiff_t>(cut.end));
    units.back().resize(cut.keep);
    if (cut.damaged)
        Damage(units, random);
    // Modes 0 and 3 take audio as a byte stream, although they take video as whole frames.
    const bool wholeFrames = player.inputMode == 2;
    // MPEG audio cut inside a frame and followed by another stream is damage: the decoder may take its bytes for
    // frames of any format.
    const bool cutInFrame = cut.keep != clip.units[cut.end - 1].size();
    // Beginning at a later unit does not matter here, since every audio unit is marked as a key. A
    // shortened last unit does matter, unlike for video.
    const bool clean = !cut.damaged && !cutInFrame && clip.type == player.audioType;
    std::ostringstream step;
    step << "feed " << Describe(clip) << " units " << cut.first << " to " << cut.end << ", last cut to " << cut.keep
         << (cut.damaged ? ", damaged" : "") << ", to player " << player.slot << " (mode " << player.inputMode
         << ", type " << player.audioType << ", state " << player.state << ", play mode " << player.playMode << ")";
    m_monitor.Step(caller, step.str());
    m_monitor.Count("audio streams fed");
    m_monitor.Count("audio streams fed: " + clip.name);
    {
        const std::lock_guard lock{player.checks};
        // The format is listed before the feed, so a block that comes out early finds it. Only
        // MPEG clips have a rate, and each pair of rate and channels is listed once.
        if (!clean)
            player.audioClean = false;
        else if (clip.rate && std::ranges::find(player.audioFormats, std::pair{clip.rate, clip.channels}) ==
                                  player.audioFormats.end())
            player.audioFormats.emplace_back(clip.rate, clip.channels);
    }
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    if (wholeFrames)
    {
        for (const Bytes& unit : units)
            for (int offers = 0;; ++offers)
            {
                const int result = Watched(caller, player, Export::NBInputAudioFrame, [&] {
                    return m_api.NBInputAudioFrame(player.handle, unit.data(), static_cast<int>(unit.size()));
                });
                Expect(player, "NBInputAudioFrame", result, {0, -1, -2, -3});
                // Leaves the loop on success as well as on refusal. After a third -3 the unit is
                // lost and the next one is offered; a missing whole frame does not clear the flag.
                if (result != -3 || offers == 2 || std::chrono::steady_clock::now() > deadline)
                    break;
                player.audioDrained.Wait(100);
            }
        return;
    }
    // Only mode 1 puts codec frames into packets, of 60 to 659 payload bytes. In modes 0 and 3 the
    // same frames are simply joined.
    const Bytes stream = [&] {
        if (clip.framed && player.inputMode == 1)
            return Packetise(units, 60 + static_cast<size_t>(Pick(random, 600)), &player.audioSequence);
        Bytes joined;
        for (const Bytes& unit : units)
            joined.insert(joined.end(), unit.begin(), unit.end());
        return joined;
    }();
    const int largest = PickOf(random, {16, 1000, 5000, 20000});
    // Counts over the whole feed, not for each piece. Refusals 1 to 3 are offered again after a
    // short sleep, the fourth loses its piece, and so on. Without a stream type, or past the
    // deadline, each refusal loses its piece at once, so the loop still ends.
    int refusals = 0;
    for (size_t offset = 0; offset < stream.size();)
    {
        const int size = static_cast<int>(std::min<size_t>(stream.size() - offset, 1 + Pick(random, largest)));
        const int result = Watched(caller, player, Export::InputAudio,
                                   [&] { return m_api.InputAudio(player.handle, stream.data() + offset, size); });
        Expect(player, "InputAudio", result, {0, -1});
        // Refused: no decoder, or its input is full behind a block that the playing queue has not taken yet. Offered
        // again a few times, then lost.
        if (result != 0 && player.audioType != 0 && ++refusals % 4 != 0 && std::chrono::steady_clock::now() < deadline)
        {
            Sleep(5);
            continue;
        }
        // The stream now has a gap inside a frame or packet, so later blocks may have any format.
        if (result != 0)
        {
            const std::lock_guard lock{player.checks};
            player.audioClean = false;
        }
        // Reached for a piece that was taken and for one given up.
        offset += static_cast<size_t>(size);
    }
}

void Host::TakeSnapshot(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    const int type = Chance(random, 90) ? 1 + Pick(random, 2) : PickOf(random, {0, 3, -1});
    // The running number keeps a file left by an earlier snapshot from being taken for this one.
    const std::string path = m_folder + "\\snapshot-" + std::to_string(player.slot) + "-" +
                             std::to_string(++player.snapshots) + (type == 2 ? ".jpg" : ".bmp");
    // Paused, the display shows nothing new between the snapshot and the play time read after it.
    const bool resume = player.state == 1;
    if (resume)
        Pause(caller, player);
    m_monitor.Step(caller,
                   "SnapShot(" + path + ", " + std::to_string(type) + ") of player " + std::to_string(player.slot));
    // The answer is expected to be 0 even for an unknown type. Whether a snapshot was made shows
    // only in the file.
    Expect(player, "SnapShot",
           Watched(caller, player, Export::SnapShot, [&] { return m_api.SnapShot(player.handle, path.c_str(), type); }),
           {0});
    std::optional<Picture> picture;
    if (player.video && (type == 1 || type == 2))
    {
        // Nothing shown yet, or nothing that can be drawn: no file comes.
        const bool written =
            WaitUntil([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }, 400ms);
        // The poll ends when the file is complete or malformed. A timeout leaves an incomplete
        // picture, which is reported and then dropped so that the size checks below skip it. No
        // value means malformed, and any other outcome is a whole file.
        if (written && !WaitUntil(
                           [&] {
                               picture = ReadSnapshot(ReadWhatIsThere(path), type);
                               return !picture || picture->complete;
                           },
                           5s))
        {
            m_monitor.Finding("snapshot " + path + " stayed incomplete");
            picture.reset();
        }
        else if (written && !picture)
            m_monitor.Finding("snapshot " + path + " is not a well-formed file of its type");
        DeleteFileA(path.c_str());
    }
    if (picture)
    {
        m_monitor.Count("snapshots checked");
        const Size size = picture->size;
        const std::string described = std::to_string(size.width) + "x" + std::to_string(size.height);
        // A byte stream carries no serials, so the size can only be held to the sizes seen so far.
        // With whole frames it can be held to the frames near the one shown.
        if (player.inputMode == 1)
        {
            const std::lock_guard lock{player.checks};
            m_monitor.Count("snapshots held to the frames fed");
            if (std::ranges::find(player.seen, size) == player.seen.end())
                m_monitor.Finding("snapshot of player " + std::to_string(player.slot) + " is " + described +
                                  ", a size that no decoded picture had");
        }
        else
        {
            // If the call fails to fill them in, the zeros remain and the snapshot is not judged.
            int time[2] = {};
            Watched(caller, player, Export::GetPlayTimeEx, [&] { return m_api.GetPlayTimeEx(player.handle, time); });
            const std::lock_guard lock{player.checks};
            // Points into `records`, so the lock must be held for as long as the window is used.
            std::vector<const PlayerContext::Record*> window;
            // Walks from the newest record back, passing over flag records and frames later than
            // the one shown. With serial 57 shown and no flags among them, the window holds 57
            // down to 48.
            for (auto record = player.records.rbegin();
                 record != player.records.rend() && window.size() < kPictureDelay; ++record)
                if (record->serial <= time[0] && !record->sizes.empty())
                    window.push_back(&*record);
            // With fewer than ten records, the frame that gave the picture may be missing from the
            // window, and one unclean record makes the sizes unreliable. In both cases nothing is
            // reported.
            const bool judged = time[0] > 0 && window.size() == kPictureDelay &&
                                std::ranges::all_of(window, [](const auto* record) { return record->clean; });
            // One fitting record is enough, since the exact frame behind the picture is not known.
            // A field size counts as well, because the records list every size that the clip may
            // give.
            const bool fits = std::ranges::any_of(window, [&](const auto* record) {
                return std::ranges::find(record->sizes, size) != record->sizes.end();
            });
            if (judged)
                m_monitor.Count("snapshots held to the frames fed");
            if (judged && !fits)
                m_monitor.Finding("snapshot of player " + std::to_string(player.slot) + " is " + described +
                                  ", but the frames up to the shown one (serial " + std::to_string(time[0]) +
                                  ") were of other sizes");
        }
    }
    // Restores the state found at the start; a player that was stopped or paused stays so.
    if (resume)
        Start(caller, player);
}

void Host::CheckPlayTime(Caller& caller, PlayerContext& player)
{
    m_monitor.Step(caller, "GetPlayTime and GetPlayTimeEx of player " + std::to_string(player.slot));
    const int first = Watched(caller, player, Export::GetPlayTime, [&] { return m_api.GetPlayTime(player.handle); });
    int time[2] = {};
    const int result =
        Watched(caller, player, Export::GetPlayTimeEx, [&] { return m_api.GetPlayTimeEx(player.handle, time); });
    Expect(player, "GetPlayTimeEx", result, {0, -1});
    if (!player.video || result != 0)
        return;
    const std::string described = std::to_string(time[0]) + ", " + std::to_string(time[1]);
    // Byte-stream input passes no frame info, so anything but zero in either call cannot have come
    // from this client.
    if (player.inputMode == 1 && (first != 0 || time[0] != 0 || time[1] != 0))
        m_monitor.Finding("a byte-stream player reports the play time " + described + ", which no one gave it");
    // Only mode 2 is held to the serials, and 0 means that no frame has been shown yet.
    if (player.inputMode != 2 || time[0] == 0)
        return;
    const std::lock_guard lock{player.checks};
    // The serial last given out is the upper limit, because each frame took the next number.
    if (time[0] > player.serial || time[0] < 0)
        return m_monitor.Finding("play time " + described + " is no frame's time stamp");
    // A serial whose record has been dropped or taken back finds no match and is not judged. For
    // one that matches, the second word must be that frame's tag: a 176x144 frame has to give
    // 11534480.
    for (const auto& record : player.records)
        if (record.serial == time[0] && (record.tag != time[1] || !record.sizes.size()))
            m_monitor.Finding("play time " + described + " pairs words of different frames, or is a flag record's");
}

// Draws one of 14 settings with equal chance and mixes ordinary values with extreme ones. Most
// break out to the shared check at the end, which accepts success or refusal, so what is tested is
// mainly that the call returns. SetPlayMode has a known answer and returns early.
void Host::Settings(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    void* const handle = player.handle;
    const std::string on = " of player " + std::to_string(player.slot);
    int result = 0;
    switch (Pick(random, 14))
    {
    case 0:
    {
        const int mode = Chance(random, 90) ? 1 + Pick(random, 2) : PickOf(random, {0, 3, -1});
        m_monitor.Step(caller, "SetPlayMode(" + std::to_string(mode) + ")" + on);
        result = Watched(caller, player, Export::SetPlayMode, [&] { return m_api.SetPlayMode(handle, mode); });
        Expect(player, "SetPlayMode", result, {mode == 1 || mode == 2 ? 0 : -1});
        // Follows accepted modes only, so the text of later audio feeds names the mode in force.
        if (result == 0)
            player.playMode = mode;
        return;
    }
    case 1:
    {
        const float speed = PickOf(random, {1.0f, 0.5f, 2.0f, 0.3f, 1.1f, 4.0f, 0.25f, 0.0f, -1.0f,
                                            std::numeric_limits<float>::quiet_NaN(), 1e-9f, 1e30f,
                                            std::numeric_limits<float>::infinity()});
        m_monitor.Step(caller, "SetPlaySpeed(" + std::to_string(speed) + ")" + on);
        result = Watched(caller, player, Export::SetPlaySpeed, [&] { return m_api.SetPlaySpeed(handle, speed); });
        break;
    }
    case 2:
    {
        // Four fifths of the draws lie from -10000 to 0; the others are outside that range, up to
        // the limits of int.
        const int volume = Chance(random, 80) ? -Pick(random, 10001) : PickOf(random, {1, -20000, INT_MIN, INT_MAX});
        m_monitor.Step(caller, "SetVolume(" + std::to_string(volume) + ")" + on);
        result = Watched(caller, player, Export::SetVolume, [&] { return m_api.SetVolume(handle, volume); });
        break;
    }
    case 3:
    {
        const int pan = Chance(random, 80) ? Pick(random, 20001) - 10000 : PickOf(random, {20000, -20000, INT_MIN});
        m_monitor.Step(caller, "SetPan(" + std::to_string(pan) + ")" + on);
        result = Watched(caller, player, Export::SetPan, [&] { return m_api.SetPan(handle, pan); });
        break;
    }
    case 4:
    {
        const int mute = Pick(random, 2);
        m_monitor.Step(caller, "MutePlayer(" + std::to_string(mute) + ")" + on);
        result = Watched(caller, player, Export::MutePlayer, [&] { return m_api.MutePlayer(handle, mute); });
        break;
    }
    case 5:
    {
        const int rate = PickOf(random, {25, 30, 1, 50, 12, 0, -5, 1000, INT_MAX});
        m_monitor.Step(caller, "SetFrameRate(" + std::to_string(rate) + ")" + on);
        result = Watched(caller, player, Export::SetFrameRate, [&] { return m_api.SetFrameRate(handle, rate); });
        break;
    }
    case 6:
    {
        // 16 is listed twice, so it comes up in two of six draws. The three values are drawn
        // independently, and many combinations describe no usable format.
        const int bits = PickOf(random, {16, 16, 8, 0, 24, -1}),
                  rate = PickOf(random, {8000, 22050, 48000, 0, 1, 192000}), channels = PickOf(random, {1, 2, 0, 6});
        m_monitor.Step(caller, "SetAudioParam(" + std::to_string(bits) + ", " + std::to_string(rate) + ", " +
                                   std::to_string(channels) + ")" + on);
        result = Watched(caller, player, Export::SetAudioParam,
                         [&] { return m_api.SetAudioParam(handle, bits, rate, channels); });
        break;
    }
    case 7:
    {
        // Indexes from -3 to 7. The positions below include some near the limits of int, where
        // adding a text's width or height could overflow.
        const int index = Pick(random, 11) - 3, show = Pick(random, 2);
        const int x = PickOf(random, {0, 10, -20, 0x7F320000, 0x7FFF0005, 5000}),
                  y = PickOf(random, {0, 30, -20, 0x7F640000, INT_MIN});
        m_monitor.Step(caller, "ShowOSD(" + std::to_string(index) + ")" + on);
        result = Watched(caller, player, Export::ShowOSD,
                         [&] { return m_api.ShowOSD(handle, index, show, RGB(255, 255, 0), x, y); });
        // The answers of these two calls are not compared with anything.
        if (Chance(random, 30))
            Watched(caller, player, Export::ShowDateOSD,
                    [&] { return m_api.ShowDateOSD(handle, show, 0xFFFFFF, x, y); });
        if (Chance(random, 30))
            Watched(caller, player, Export::ShowTimeOSD, [&] { return m_api.ShowTimeOSD(handle, show, 0xFF, x, y); });
        break;
    }
    case 8:
    {
        // 300 characters, so the longest length drawn still lies within the text.
        static const std::string kText(300, 'k');
        const int index = Pick(random, 10) - 2, length = PickOf(random, {0, 3, 40, 256, 257, 300, -1});
        m_monitor.Step(caller, "SetOSD(" + std::to_string(index) + ", " + std::to_string(length) + ")" + on);
        result =
            Watched(caller, player, Export::SetOSD, [&] { return m_api.SetOSD(handle, index, kText.c_str(), length); });
        break;
    }
    case 9:
    {
        // The sides are drawn separately, so the rectangle may be empty or turned inside out, with
        // its right edge left of its left one.
        const int left = PickOf(random, {0, 8, -4, 400, 100000}), top = PickOf(random, {0, 8, -4, 300}),
                  right = PickOf(random, {0, 8, 700, -1}), bottom = PickOf(random, {0, 8, 600, INT_MAX});
        m_monitor.Step(caller, "SetVideoClipArea" + on);
        result = Watched(caller, player, Export::SetVideoClipArea,
                         [&] { return m_api.SetVideoClipArea(handle, left, top, right, bottom); });
        break;
    }
    case 10:
    {
        // The lower limit may exceed the upper one, as with 3 and -1.
        const int low = PickOf(random, {0, 1, 3, -5}), high = PickOf(random, {3, 10, 25, 40, -1});
        m_monitor.Step(caller, "NBSetVideoFrameBuffer(" + std::to_string(low) + ", " + std::to_string(high) + ")" + on);
        result = Watched(caller, player, Export::NBSetVideoFrameBuffer,
                         [&] { return m_api.NBSetVideoFrameBuffer(handle, low, high); });
        break;
    }
    case 11:
        m_monitor.Step(caller, "ShowCurrentFrame" + on);
        result = Watched(caller, player, Export::ShowCurrentFrame, [&] { return m_api.ShowCurrentFrame(handle); });
        break;
    case 12:
        m_monitor.Step(caller, "ShowNextFrame" + on);
        result = Watched(caller, player, Export::ShowNextFrame, [&] { return m_api.ShowNextFrame(handle); });
        break;
    default:
    {
        // A fifth of the draws pass no window even when there are some, which takes the display
        // away from the player.
        HWND window = m_windows.empty() || Chance(random, 20)
                          ? nullptr
                          : m_windows[static_cast<size_t>(Pick(random, static_cast<int>(m_windows.size())))];
        m_monitor.Step(caller, std::string{"SetDisplayWnd("} + (window ? "a window" : "NULL") + ")" + on);
        result = Watched(caller, player, Export::SetDisplayWnd, [&] { return m_api.SetDisplayWnd(handle, window); });
        break;
    }
    }
    Expect(player, "a setting", result, {0, -1});
}

// Makes calls with null pointers, bad lengths, the wrong input mode or no player, each with the
// answers that are allowed. Where two conditions hold at once, both of their codes are accepted,
// since either may be tested first.
void Host::Misuse(Caller& caller, PlayerContext& player, std::mt19937& random)
{
    void* const handle = player.handle;
    // Begins with an MPEG-2 sequence start code, so the bytes look like the opening of a stream.
    // The rest of the array is zero.
    const uint8_t bytes[16] = {0, 0, 1, 0xB3, 0, 1};
    const VideoFrameInfo info{};
    m_monitor.Step(caller, "calls that a client should not make, on player " + std::to_string(player.slot));
    Expect(player, "InputVideo(NULL)",
           Watched(caller, player, Export::InputVideo, [&] { return m_api.InputVideo(handle, nullptr, 5); }), {-1});
    Expect(player, "InputVideo(length -1)",
           Watched(caller, player, Export::InputVideo, [&] { return m_api.InputVideo(handle, bytes, -1); }), {-1});
    Expect(player, "InputAudio(length 0)",
           Watched(caller, player, Export::InputAudio, [&] { return m_api.InputAudio(handle, bytes, 0); }), {-1});
    Expect(
        player, "NBInputAudioFrame(NULL)",
        Watched(caller, player, Export::NBInputAudioFrame, [&] { return m_api.NBInputAudioFrame(handle, nullptr, 4); }),
        {-1});
    // The info is all zero, so its second word does not mark a flag and a null picture has to be
    // refused.
    Expect(player, "NBInputVideoFrame(NULL, picture record)",
           Watched(caller, player, Export::NBInputVideoFrame,
                   [&] { return m_api.NBInputVideoFrame(handle, nullptr, 0, &info); }),
           {-1, -2});
    // Each mode refuses the other's input call with -2. A stopped player in whole-frame input is
    // expected to answer 0 to the byte-stream call.
    if (player.inputMode == 1)
        Expect(player, "NBInputVideoFrame in input mode 1",
               Watched(caller, player, Export::NBInputVideoFrame,
                       [&] { return m_api.NBInputVideoFrame(handle, bytes, sizeof bytes, &info); }),
               {-2});
    else
        Expect(
            player, "InputVideo in whole-frame input",
            Watched(caller, player, Export::InputVideo, [&] { return m_api.InputVideo(handle, bytes, sizeof bytes); }),
            {player.state == 3 ? 0 : -2});
    Expect(player, "NBInputVideoFrame(no info)",
           Watched(caller, player, Export::NBInputVideoFrame,
                   [&] { return m_api.NBInputVideoFrame(handle, bytes, sizeof bytes, nullptr); }),
           {-1, -2});
    Expect(player, "GetPlayTimeEx(NULL)",
           Watched(caller, player, Export::GetPlayTimeEx, [&] { return m_api.GetPlayTimeEx(handle, nullptr); }), {-1});
    Expect(player, "SetOSD(no text, length 0)",
           Watched(caller, player, Export::SetOSD, [&] { return m_api.SetOSD(handle, 1, nullptr, 0); }), {0, -1});
    if (Chance(random, 20))
    {
        // More than any ring, queue or decoder input holds.
        static const Bytes kHuge = test::RandomBytes(2048 * 400 + 1, 7);
        // The static buffer holds 2048 * 400 + 1 = 819201 bytes, which fits an int, and is filled
        // once for all players.
        const int size = static_cast<int>(kHuge.size());
        Expect(
            player, "InputVideo(larger than the ring)",
            Watched(caller, player, Export::InputVideo, [&] { return m_api.InputVideo(handle, kHuge.data(), size); }),
            {0, -1, -2});
        Expect(
            player, "InputAudio(larger than any input)",
            Watched(caller, player, Export::InputAudio, [&] { return m_api.InputAudio(handle, kHuge.data(), size); }),
            {0, -1});
        Expect(player, "NBInputVideoFrame(a frame of noise)",
               Watched(caller, player, Export::NBInputVideoFrame,
                       [&] { return m_api.NBInputVideoFrame(handle, kHuge.data(), 300000, &info); }),
               {0, -2, -3});
        Expect(player, "NBInputAudioFrame(larger than any input)",
               Watched(caller, player, Export::NBInputAudioFrame,
                       [&] { return m_api.NBInputAudioFrame(handle, kHuge.data(), size); }),
               {0, -1, -2, -3});
        // Some of the noise may have been taken, so neither video nor audio is judged strictly
        // until the flags are set again.
        const std::lock_guard lock{player.checks};
        player.videoClean = player.audioClean = false;
    }
    // Calls without a player.
    Expect(player, "StartPlayer(NULL)",
           Watched(caller, player, Export::StartPlayer, [&] { return m_api.StartPlayer(nullptr); }), {-1});
    // The null handle is what has to be refused; the name and type are ordinary.
    Expect(player, "SnapShot(NULL)",
           Watched(caller, player, Export::SnapShot, [&] { return m_api.SnapShot(nullptr, "x.bmp", 1); }), {-1});
    if (Chance(random, 50))
    {
        // The name alone is far longer than the classic Windows path limit of 260 characters. The
        // answer is not compared, so the call only has to return.
        const std::string path = m_folder + "\\" + std::string(1500, 'p') + ".bmp";
        Watched(caller, player, Export::SnapShot, [&] { return m_api.SnapShot(handle, path.c_str(), 1); });
    }
}

} // namespace host
