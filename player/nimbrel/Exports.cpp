/*
 * Exposes the player as a flat C interface in which the opaque handle is the address of a
 * heap-allocated PlayerRecord. Work on a handle runs through OnPlayer, and settings that concern
 * one part go through OnVideo or OnAudio, which answer 0 without effect when that part was not
 * built. Many setters only post a value to the display, audio or decode object, so a result of 0
 * does not prove that the value was used. A handle is valid from CreateNimbrelEx until
 * DestroyNimbrel.
 */
#include "player/nimbrel/DDrawRender.h"
#include "player/nimbrel/DSoundRender.h"
#include "player/nimbrel/DebugLog.h"
#include "player/nimbrel/LibraryLoader.h"
#include "player/nimbrel/Player.h"
#include "win/NoThrow.h"

#include <cmath>
#include <new>

namespace
{

/// Runs `work` on the player; -1 for a null handle, and for anything thrown.
template <class Work>
int OnPlayer(void* handle, Work work)
{
    if (!handle)
        return -1;
    // The cast is unchecked, so the handle must come from CreateNimbrelEx and not yet be
    // destroyed. Exceptions end here because the callers are C functions, whose own callers may be
    // unable to unwind them.
    return win::NoThrow(-1, [&] { return work(*static_cast<PlayerRecord*>(handle)); });
}

/// Runs `work` on the video part; 0 without one.
template <class Work>
int OnVideo(void* handle, Work work)
{
    return OnPlayer(handle, [&](PlayerRecord& player) {
        if (!player.videoPresent)
            return 0;
        // The work's result is dropped. An export that has to report a failure uses OnPlayer and
        // tests the part itself, as InitVideoStream does.
        work(player);
        return 0;
    });
}

// The audio counterpart of OnVideo: a player without sound accepts the call and answers 0, while a
// null handle still gives -1.
template <class Work>
int OnAudio(void* handle, Work work)
{
    return OnPlayer(handle, [&](PlayerRecord& player) {
        if (!player.audioPresent)
            return 0;
        work(player);
        return 0;
    });
}

// 1 to 6 are the text lines that SetOSD fills, -1 is the date and -2 the time. 0, 7 and -3 are
// refused.
bool IsOsdIndex(int index)
{
    return (index >= 1 && index <= 6) || index == -1 || index == -2;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    // The module folder and the load hook must be in place before the first codec library is
    // loaded on demand, and process attach comes before any export can run. Thread notifications
    // need no work.
    if (reason == DLL_PROCESS_ATTACH)
        InitLibraryLoading(instance);
    return TRUE;
}

extern "C"
{

    int TestVideoSupport()
    {
        // The fallback is 0 here, not -1, because the caller reads the result as yes or no: a
        // probe that throws counts as unsupported.
        return win::NoThrow(0, [] {
            DDrawRender render;
            const int supported = render.Init(nullptr) == 0 ? 1 : 0;
            // Release also runs after a failed Init, so it has to cope with a renderer that was
            // only partly set up.
            render.Release();
            return supported;
        });
    }

    int TestAudioSupport()
    {
        // Works like the video probe: a temporary renderer is initialised and released, and only
        // an init result of 0 becomes 1.
        return win::NoThrow(0, [] {
            DSoundRender render;
            const int supported = render.init() == 0 ? 1 : 0;
            render.release();
            return supported;
        });
    }

    void* CreateNimbrel(int video, int audio)
    {
        return CreateNimbrelEx(NB_INPUT_STREAM, video, audio);
    }

    void* CreateNimbrelEx(int input_mode, int video, int audio)
    {
        DebugLog("[nimbrel][CreateNimbrelEx] input mode = %d\n", input_mode);
        return win::NoThrow(static_cast<void*>(nullptr), [&]() -> void* {
            // The nothrow form covers only the allocation; an exception from building the record
            // reaches the enclosing NoThrow and also gives a null handle.
            auto* const player = new (std::nothrow) PlayerRecord{input_mode};
            if (!player)
                return nullptr;
            // A part that cannot be built is left out; the player works on with the other.
            if (video && win::NoThrow(-1, [&] { return player->BuildVideoPart(); }) == 0)
                player->videoPresent = 1;
            // Each part has its own NoThrow. Without it an exception here would reach the outer
            // one, which would return null and lose the player along with a video part already
            // built.
            if (audio && win::NoThrow(-1, [&] { return player->BuildAudioPart(); }) == 0)
                player->audioPresent = 1;
            // The player is returned even when both parts failed, so a handle that is not null
            // does not prove that there is picture or sound.
            return player;
        });
    }

    int DestroyNimbrel(void* handle)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) {
            // From here on every copy of the handle dangles, so calls on other threads must have
            // ended before this one starts.
            delete &player;
            return 0;
        });
    }

    int InitVideoStream(void* handle, int type)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) {
            // The stream type goes to the decode thread if there is one, otherwise to the frame
            // player. With neither, the answer is -1 rather than the 0 that OnVideo would give.
            if (player.decodeThread)
                return player.decodeThread->PostStreamType(type) == 0 ? 0 : -1;
            if (player.framePlayer)
                return player.framePlayer->PostStreamType(type) == 0 ? 0 : -1;
            return -1;
        });
    }

    int InitAudioStream(void* handle, int type)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) {
            if (!player.audioPresent)
                return -1;
            player.audioDecoder->SelectAudioDecoder(static_cast<unsigned>(type), player.inputMode);
            // Sets 16 bits, 8000 samples a second and one channel. A caller with another format
            // must call SetAudioParam after this, or its values are replaced.
            return player.audioThread->SetAudioFormat(16, 8000, 1);
        });
    }

    int SetPlayMode(void* handle, int mode)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.SetPlayMode(mode); });
    }

    int SetDisplayWnd(void* handle, HWND window)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) {
            if (player.videoPresent)
                player.display->PostWindow(window);
            if (player.audioPresent)
                player.audioThread->PostWindow(window);
            return 0;
        });
    }

    int SetFrameRate(void* handle, int frames_per_second)
    {
        // A rate of 0 or less has no interval: it is ignored.
        return OnVideo(handle, [&](PlayerRecord& player) {
            if (frames_per_second > 0)
                player.display->PostFrameRate(frames_per_second);
        });
    }

    int SetAudioParam(void* handle, int bits, int rate, int channels)
    {
        // Answers 0 whatever SetAudioFormat returns, whereas InitAudioStream hands that result on.
        return OnAudio(handle, [&](PlayerRecord& player) { player.audioThread->SetAudioFormat(bits, rate, channels); });
    }

    int StartPlayer(void* handle)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.Start(); });
    }

    int PausePlayer(void* handle)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.Pause(); });
    }

    int StopPlayer(void* handle)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.Stop(); });
    }

    int ShowOSD(void* handle, int index, int show, COLORREF color, int x, int y)
    {
        return OnVideo(handle, [&](PlayerRecord& player) {
            // An unknown index is ignored, yet the call still answers 0.
            if (IsOsdIndex(index))
                player.display->PostOsdPosition(index, show, color, x, y);
        });
    }

    int SetOSD(void* handle, int index, const char* text, int length)
    {
        return OnVideo(handle, [&](PlayerRecord& player) {
            // Date and time take no text, so -1 and -2 are refused here although ShowOSD accepts
            // them. Null text passes only with length 0; null with length 5 is dropped, as is a
            // length of 257.
            if (index >= 1 && index <= 6 && length >= 0 && length <= 256 && (text || length == 0))
                player.display->PostOsdText(index, text, length);
        });
    }

    int ShowDateOSD(void* handle, int show, COLORREF color, int x, int y)
    {
        return ShowOSD(handle, -1, show, color, x, y);
    }

    int ShowTimeOSD(void* handle, int show, COLORREF color, int x, int y)
    {
        return ShowOSD(handle, -2, show, color, x, y);
    }

    int SetVideoClipArea(void* handle, int left, int top, int right, int bottom)
    {
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostClipArea(left, top, right, bottom); });
    }

    int MutePlayer(void* handle, int on)
    {
        return OnAudio(handle, [&](PlayerRecord& player) { player.audioThread->PostMute(on); });
    }

    int SetVolume(void* handle, int volume)
    {
        return OnAudio(handle, [&](PlayerRecord& player) { player.audioThread->PostVolume(volume); });
    }

    int SetPan(void* handle, int pan)
    {
        return OnAudio(handle, [&](PlayerRecord& player) { player.audioThread->PostPan(pan); });
    }

    int ShowCurrentFrame(void* handle)
    {
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostShowCurrent(); });
    }

    int ShowNextFrame(void* handle)
    {
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostShowNext(); });
    }

    int SnapShot(void* handle, const char* path, int type)
    {
        // A null path is an error even for a player without video. A null handle goes on to
        // OnPlayer, which gives -1 as well.
        if (handle && !path)
            return -1;
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostSnapshot(path, type); });
    }

    int InputVideo(void* handle, const void* data, int length)
    {
        // The record's own result reaches the caller; OnVideo would have replaced it with 0.
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.InputVideo(data, length); });
    }

    int NBInputVideoFrame(void* handle, const void* data, int length, const VideoFrameInfo* info)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.InputVideoFrame(data, length, info); });
    }

    int InputAudio(void* handle, const void* data, int length)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.InputAudio(data, length); });
    }

    int NBInputAudioFrame(void* handle, const void* data, int length)
    {
        return OnPlayer(handle, [&](PlayerRecord& player) { return player.InputAudioFrame(data, length); });
    }

    int GetPlayTime(void* handle)
    {
        return OnPlayer(handle,
                        [&](PlayerRecord& player) { return player.videoPresent ? player.display->GetPlayTime() : 0; });
    }

    int GetPlayTimeEx(void* handle, int out[2])
    {
        return OnPlayer(handle, [&](PlayerRecord& player) {
            if (!out)
                return -1;
            if (!player.videoPresent)
            {
                // Both values are written so that a caller who sees 0 never reads an uninitialised
                // array.
                out[0] = out[1] = 0;
                return 0;
            }
            return player.display->GetPlayTimeEx(out);
        });
    }

    // The test is a negation because any comparison with NaN is false: NaN and -1.0 both fail
    // speed > 0, and isfinite stops infinity. It returns before OnPlayer runs, so it repeats the
    // null handle check.
    int SetPlaySpeed(void* handle, float speed)
    {
        // A speed of 0 or less, or not a number, has no interval: it is ignored.
        if (!(speed > 0) || !std::isfinite(speed))
            return handle ? 0 : -1;
        return OnPlayer(handle, [&](PlayerRecord& player) {
            if (player.videoPresent)
                player.display->PostSpeed(speed);
            if (player.audioPresent)
                player.audioThread->PostSpeed(speed);
            return 0;
        });
    }

    int NBSetVideoDecodeCallback(void* handle, VideoDecodeCallback fn, void* user)
    {
        return OnVideo(handle, [&](PlayerRecord& player) {
            if (player.decodeThread)
                player.decodeThread->PostDecodeCallback(fn, user);
            else if (player.framePlayer)
                player.framePlayer->PostDecodeCallback(fn, user);
        });
    }

    int NBSetAudioDecodeCallback(void* handle, AudioDecodeCallback fn, void* user)
    {
        return OnAudio(handle, [&](PlayerRecord& player) {
            // Kept in the record itself, unlike the audio deque callback, which is posted to the
            // audio thread.
            player.audioCallback = fn;
            player.audioCallbackUser = user;
        });
    }

    // Here user comes before fn, the reverse of the other callback setters.
    int SetVideoDrawCallback(void* handle, void* user, VideoDrawCallback fn)
    {
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostDrawCallback(user, fn); });
    }

    int SetVideoDequeCallback(void* handle, VideoDequeCallback fn, void* user)
    {
        return OnVideo(handle, [&](PlayerRecord& player) {
            // Only a player with a frame player takes this callback; otherwise it is dropped and
            // the answer is still 0.
            if (player.framePlayer)
                player.framePlayer->PostDequeCallback(fn, user);
        });
    }

    int SetAudioDequeCallback(void* handle, AudioDequeCallback fn, void* user)
    {
        return OnAudio(handle, [&](PlayerRecord& player) {
            // Applies only to whole-frame input; in another mode the callback is ignored with 0.
            if (player.inputMode == NB_INPUT_FRAMES)
                player.audioThread->PostDequeCallback(fn, user);
        });
    }

    int SetFrameFlagCallback(void* handle, FrameFlagCallback fn, void* user)
    {
        return OnVideo(handle, [&](PlayerRecord& player) {
            if (player.framePlayer)
                player.framePlayer->PostFlagCallback(fn, user);
        });
    }

    int NBSetVideoFrameBuffer(void* handle, int low, int high)
    {
        return OnVideo(handle, [&](PlayerRecord& player) { player.display->PostWatermarks(low, high); });
    }

} // extern "C"
