#pragma once

// The Kaer device client: log in to Kaer encoders, receive their channels' media, and decode it in play ports.
// One client state per process, shared by every user of this library. All functions use the C calling convention
// and return 0 for success; every other value is a failure (the codes are below and in docs/kaer.md).
// Calling any function but AVC_Initialize and AVC_UnInitialize while the client is not initialised fails.

#include <cstdint>

/// The head of every media packet, as devices send it and as the data callback hands it on. Little-endian.
#pragma pack(push, 1)
struct KaerMediaHeader
{
    uint16_t frameNumber;   ///< the same for every packet of one frame
    uint16_t packetNumber;  ///< counts packets across frames; a joined frame carries its frame number here
    uint32_t seconds;       ///< device clock
    uint8_t hundredths;     ///< 0 to 99
    uint8_t type;           ///< 0 to 10 video, 11 to 255 audio
    uint16_t payloadLength; ///< bytes after the header; a joined frame carries the whole frame's here
};
#pragma pack(pop)
static_assert(sizeof(KaerMediaHeader) == 12);

constexpr uint8_t kKaerLastVideoType = 10;

/// One channel of one logged-in device: device slot (0 to 511) x 100 + channel (0 to 3).
using ConnectId = int32_t;
constexpr int32_t kKaerDeviceSlots = 512;
constexpr int32_t kKaerChannels = 4;
constexpr int32_t kKaerPlayPorts = 64;

/// The device's TCP port; Kaer drivers pass it to AVC_Connect.
constexpr int32_t kKaerDevicePort = 22616;

/// Media time in hundredths of a second: (seconds modulo 65,536) x 100 + hundredths; wraps at 6,553,600.
constexpr uint32_t KaerMediaTime(uint32_t seconds, uint8_t hundredths)
{
    return (seconds & 0xFFFF) * 100 + hundredths;
}

extern "C"
{
    /// One audio packet, or one joined video frame, led by its KaerMediaHeader. `data` is valid only during the
    /// call, which runs on the client's network thread and must return quickly. `isKey` is 1 for a frame that
    /// begins with a sequence parameter set.
    typedef void(__stdcall* AVC_VideoAudioDataCallback)(int32_t connectId, const uint8_t* data, int32_t length,
                                                        int32_t isKey, int32_t type, void* user);

    /// One decoded YV12 picture (Y, then V, then U planes), valid only during the call, on the port's decode thread.
    /// `time` is in hundredths of a second.
    typedef void(__stdcall* AVC_DecodedVideoCallback)(int32_t port, const uint8_t* picture, int32_t size, uint32_t info,
                                                      uint32_t time, void* user);

    /// One block of 16-bit 8 kHz mono PCM behind a 44-byte WAV header (`length` counts both), valid only during the
    /// call, on the port's audio thread. `time` is in hundredths of a second.
    typedef void(__stdcall* AVC_DecodedAudioCallback)(int32_t port, const uint8_t* wav, int32_t length, uint32_t time,
                                                      void* user);

    /// 0; 10 when WinSock cannot be started. A second call changes nothing.
    int AVC_Initialize();
    /// Ends the client's state for every user in the process: logins, channels, play ports. Always 0. It waits for
    /// the client's threads, so it must not be called from inside one of the client's callbacks.
    int AVC_UnInitialize();

    int AVC_Login(const char* address, const char* user, const char* password, int sync, int exclusive);
    int AVC_Logout(const char* address, const char* user, const char* password, int quiet);
    int AVC_Connect(int* connectId, const char* address, int channel, int port, int mode, int reserved, int quiet);
    /// Writes one byte: 0 704x576, 1 176x144, 2 352x288, 3 704x288.
    int AVC_GetVideoSize(int connectId, unsigned char* sizeCode);
    int AVC_QuestIDRFrame(int connectId);
    /// A null callback clears it; once that call has returned, the old callback is not called again.
    int AVC_SetCallbackVideoAudioData(int connectId, AVC_VideoAudioDataCallback callback, void* user);
    int AVC_StartRecvVideo(int connectId);
    int AVC_StartRecvAudio(int connectId);
    int AVC_StopRecvVideo(int connectId);
    int AVC_StopRecvAudio(int connectId);

    /// `*port` negative: the first free port. Writes the port opened.
    int AVC_OpenStream(int* port);
    int AVC_CloseStream(int port);
    int AVC_InputData(int port, const unsigned char* data, int length);
    int AVC_Play(int port);
    int AVC_Stop(int port);
    int AVC_PlaySound(int port);
    int AVC_StopSound(int port);
    int AVC_SetCallbackAfterDecode2(int port, AVC_DecodedVideoCallback video, AVC_DecodedAudioCallback audio,
                                    void* user);
}
