#pragma once

// The stream player's calls. Every call but the two support tests and the two constructors takes a player handle from
// CreateNimbrelEx. The calls of one player come from one thread at a time, and never while DestroyNimbrel runs.
// See docs/player.md for what each call does.

#include "player/nimbrel/DecodedFrame.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

extern "C"
{
    /// Input modes, fixed when the player is made.
    enum NimbrelInputMode : int
    {
        NB_INPUT_STREAM = 1, ///< compressed bytes cut anywhere: InputVideo, InputAudio
        NB_INPUT_FRAMES = 2, ///< one whole frame a call: NBInputVideoFrame, NBInputAudioFrame
    };

    enum NimbrelPlayMode : int
    {
        NB_PLAY_REAL_TIME = 1, ///< a full queue drops data
        NB_PLAY_WAIT = 2,      ///< a full queue is reported; nothing is dropped
    };

    enum NimbrelResult : int
    {
        NB_OK = 0,
        NB_ERROR = -1,      ///< null handle, bad argument, missing part where one is needed, no room
        NB_WRONG_MODE = -2, ///< the call belongs to the other input mode
        NB_QUEUE_FULL = -3, ///< whole-frame input: offer the frame again after the queue-drained callback
    };

    enum NimbrelVideoType : int
    {
        NB_VIDEO_MPEG2 = 2,
        NB_VIDEO_H264 = 10,
        NB_VIDEO_CODEC_LIBRARY = 100,
    };

    enum NimbrelAudioType : int
    {
        NB_AUDIO_VOICE_ALAW = 2,
        NB_AUDIO_VOICE_MULAW = 3,
        NB_AUDIO_MPEG = 6, ///< MPEG audio layers II and III
        NB_AUDIO_CODEC_LIBRARY = 100,
    };

    /// One decoded block of sound: little-endian signed 16-bit PCM, channels interleaved.
    struct DecodedAudio
    {
        int32_t bits;     ///< 16
        int32_t rate;     ///< samples per second
        int32_t channels; ///< 1 or 2
        uint32_t extra;   ///< no meaning for the caller
        const uint8_t* pcm;
        int32_t bytes;
    };

    /// Eight words that travel with each whole video frame. Word 1 equal to -1 marks a flag record (no picture);
    /// words 6 and 7 are the frame's time stamp, which the play time reports. The others are carried unread.
    struct VideoFrameInfo
    {
        int32_t words[8];
    };

    /// Every callback gets back the user value that was set with it.
    typedef void (*VideoDecodeCallback)(const DecodedFrame* picture, void* user);
    typedef void (*AudioDecodeCallback)(const DecodedAudio* block, void* user);
    typedef void (*VideoDequeCallback)(int queued_records, void* user);
    typedef void (*AudioDequeCallback)(int fifo_bytes, void* user);
    typedef void (*FrameFlagCallback)(const void* data, int length, const VideoFrameInfo* record, void* user);
#ifdef _WIN32
    typedef void (*VideoDrawCallback)(void* user, HDC dc);

    int TestVideoSupport();
    int TestAudioSupport();
    void* CreateNimbrel(int video, int audio);
    void* CreateNimbrelEx(int input_mode, int video, int audio);
    int DestroyNimbrel(void* player);

    int InitVideoStream(void* player, int type);
    int InitAudioStream(void* player, int type);
    int SetPlayMode(void* player, int mode);
    int SetDisplayWnd(void* player, HWND window);
    int SetFrameRate(void* player, int frames_per_second);
    int SetAudioParam(void* player, int bits, int rate, int channels);

    int StartPlayer(void* player);
    int PausePlayer(void* player);
    int StopPlayer(void* player);

    int ShowOSD(void* player, int index, int show, COLORREF color, int x, int y);
    int SetOSD(void* player, int index, const char* text, int length);
    int ShowDateOSD(void* player, int show, COLORREF color, int x, int y);
    int ShowTimeOSD(void* player, int show, COLORREF color, int x, int y);
    int SetVideoClipArea(void* player, int left, int top, int right, int bottom);

    int MutePlayer(void* player, int on);
    int SetVolume(void* player, int volume);
    int SetPan(void* player, int pan);

    int ShowCurrentFrame(void* player);
    int ShowNextFrame(void* player);
    int SnapShot(void* player, const char* path, int type);

    int InputVideo(void* player, const void* data, int length);
    int NBInputVideoFrame(void* player, const void* data, int length, const VideoFrameInfo* info);
    int InputAudio(void* player, const void* data, int length);
    int NBInputAudioFrame(void* player, const void* data, int length);

    int GetPlayTime(void* player);
    int GetPlayTimeEx(void* player, int out[2]);
    int SetPlaySpeed(void* player, float speed);

    int NBSetVideoDecodeCallback(void* player, VideoDecodeCallback fn, void* user);
    int NBSetAudioDecodeCallback(void* player, AudioDecodeCallback fn, void* user);
    int SetVideoDrawCallback(void* player, void* user, VideoDrawCallback fn);
    int SetVideoDequeCallback(void* player, VideoDequeCallback fn, void* user);
    int SetAudioDequeCallback(void* player, AudioDequeCallback fn, void* user);
    int SetFrameFlagCallback(void* player, FrameFlagCallback fn, void* user);
    int NBSetVideoFrameBuffer(void* player, int low, int high);
#endif
}

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DecodedAudio) == 24 && sizeof(VideoFrameInfo) == 32);
#endif
