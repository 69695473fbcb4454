#include "tests/player/nimbrel/host/PlayerContext.h"

#include <algorithm>
#include <string>

namespace host
{
namespace
{

constexpr int kFlag = -1;
/// The limits of the queue-drained callbacks: 15 records, three quarters of the 256 KiB FIFO.
constexpr int kMostQueuedWhenDrained = 15;
constexpr int kMostFifoBytesWhenDrained = 0x30000;

} // namespace

void PlayerContext::OnPicture(const DecodedFrame* picture, void* user)
{
    auto& player = *static_cast<PlayerContext*>(user);
    Monitor& monitor = *player.monitor;
    monitor.Count("pictures checked");
    if (player.inputMode != 1)
        return monitor.Finding("the decode callback of a whole-frame player was called");
    if (const std::string wrong = CheckPicture(*picture); !wrong.empty())
        return monitor.Finding("player " + std::to_string(player.slot) + ": " + wrong);
    const Size size{picture->width, picture->height};
    const std::lock_guard lock{player.checks};
    if (std::ranges::find(player.seen, size) == player.seen.end())
        player.seen.push_back(size);
    if (!player.videoClean)
        return;
    monitor.Count("pictures held to the streams fed");
    if (!player.segments.Take(size))
        monitor.Finding("player " + std::to_string(player.slot) + " gave a picture of " + std::to_string(size.width) +
                        "x" + std::to_string(size.height) + " that no stream fed could give; " +
                        player.segments.Describe());
}

void PlayerContext::OnBlock(const DecodedAudio* block, void* user)
{
    auto& player = *static_cast<PlayerContext*>(user);
    Monitor& monitor = *player.monitor;
    monitor.Count("audio blocks checked");
    if (const std::string wrong = CheckBlock(*block, player.audioType); !wrong.empty())
        return monitor.Finding("player " + std::to_string(player.slot) + ": " + wrong);
    const std::lock_guard lock{player.checks};
    if (player.audioType == NB_AUDIO_MPEG && player.audioClean)
        monitor.Count("MPEG audio blocks held to the streams fed");
    if (player.audioType == NB_AUDIO_MPEG && player.audioClean &&
        std::ranges::find(player.audioFormats, std::pair{block->rate, block->channels}) == player.audioFormats.end())
        monitor.Finding("player " + std::to_string(player.slot) + " gave a block of " + std::to_string(block->rate) +
                        " Hz, " + std::to_string(block->channels) + " channels, which no stream fed had");
}

void PlayerContext::OnVideoDrained(int queued, void* user)
{
    auto& player = *static_cast<PlayerContext*>(user);
    player.monitor->Count("video queue drained");
    if (queued < 0 || queued > kMostQueuedWhenDrained)
        player.monitor->Finding("VideoDequeCallback with " + std::to_string(queued) + " records queued");
    player.videoDrained.Set();
}

void PlayerContext::OnAudioDrained(int bytes, void* user)
{
    auto& player = *static_cast<PlayerContext*>(user);
    player.monitor->Count("audio queue drained");
    if (bytes < 0 || bytes > kMostFifoBytesWhenDrained)
        player.monitor->Finding("AudioDequeCallback with " + std::to_string(bytes) + " bytes queued");
    player.audioDrained.Set();
}

void PlayerContext::OnFlag(const void* data, int length, const VideoFrameInfo* record, void* user)
{
    auto& player = *static_cast<PlayerContext*>(user);
    Monitor& monitor = *player.monitor;
    monitor.Count("flag records checked");
    const int32_t serial = record->words[6];
    const std::lock_guard lock{player.checks};
    if (record->words[1] != kFlag || record->words[0] != player.slot)
        return monitor.Finding("a flag record came back with other words than it was given");
    if (serial <= player.lastFlag)
        monitor.Finding("flag record " + std::to_string(serial) + " came after " + std::to_string(player.lastFlag));
    player.lastFlag = serial;
    for (const auto& fed : player.records)
        if (fed.serial == serial && (fed.flagLength != length || (length > 0 && !data) || (length == 0 && data)))
            monitor.Finding("flag record " + std::to_string(serial) + " came back with " + std::to_string(length) +
                            " bytes, given " + std::to_string(fed.flagLength));
    if (data && length > 0 && static_cast<const uint8_t*>(data)[length - 1] != static_cast<uint8_t>(serial))
        monitor.Finding("flag record " + std::to_string(serial) + " came back with other bytes");
}

void PlayerContext::OnDraw(void* user, HDC dc)
{
    auto& player = *static_cast<PlayerContext*>(user);
    player.monitor->Count("pictures drawn");
    if (!dc)
        player.monitor->Finding("the draw callback got no device context");
}

} // namespace host
