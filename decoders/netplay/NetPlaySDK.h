#pragma once

// The calls of the NetPlaySDK play library that the decoder makes, with the records they pass. The library is the
// device maker's and is not shipped: the plug-in binds to NetPlaySDK.dll by ordinal, which the user puts beside it;
// the names here are our own. All calls are stdcall and give 0 for success.

#include <cstddef>
#include <cstdint>

/// Kinds of decoded output.
constexpr int32_t kNetPlayPicture = 1; ///< the record is a NetPlayPicture
constexpr int32_t kNetPlayAudio = 2;   ///< the record is a NetPlayAudio

/// Called on the library's decoding thread with each decoded picture or audio block; returns 0. The record and what
/// it points to are lent for the call.
using NetPlayDecodeCallback = int32_t(__stdcall*)(int32_t port, int32_t kind, const void* record, void* user);

/// Planar 4:2:0; rows of each plane are their stride apart.
struct NetPlayPicture
{
    uint32_t milliseconds;
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t yStride;
    int32_t chromaStride;
    int32_t width;
    int32_t height;
};

struct NetPlayAudio
{
    uint32_t milliseconds;
    uint32_t unused[3];
    const uint8_t* pcm;
    int32_t length;
};

/// What a stream is opened with (wire format, little-endian).
#pragma pack(push, 1)
struct NetPlayStreamHeader
{
    char tag[16]; ///< "ZOREZUDEVUDUV", zero-filled
    uint32_t word16;
    uint32_t videoFourCc;
    uint32_t word24;
    uint16_t width;
    uint16_t height;
    uint16_t audioFormatTag;
    uint16_t word34;
    uint16_t audioChannels;
    uint16_t audioRateWord; ///< the low 16 bits of the audio's average bytes per second
    uint32_t audioSampleRate;
    uint8_t reserved[16];
};
#pragma pack(pop)

extern "C"
{
    int32_t __stdcall NetPlay_Startup(int32_t reserved); ///< ordinal 1
    int32_t __stdcall NetPlay_Cleanup();                 ///< ordinal 2

    int32_t __stdcall NetPlay_OpenStream(int32_t port, const NetPlayStreamHeader* header, int32_t size); ///< ordinal 5
    int32_t __stdcall NetPlay_CloseStream(int32_t port);                                                 ///< ordinal 6
    int32_t __stdcall NetPlay_InputData(int32_t port, const uint8_t* data, int32_t length);              ///< ordinal 7
    int32_t __stdcall NetPlay_Play(int32_t port, int32_t reserved);                                      ///< ordinal 11
    int32_t __stdcall NetPlay_Stop(int32_t port);                                                        ///< ordinal 12
    /// Ordinal 33; a null callback ends the calls.
    int32_t __stdcall NetPlay_SetDecodeCallback(int32_t port, NetPlayDecodeCallback callback, void* user);
}

static_assert(sizeof(NetPlayStreamHeader) == 60 && offsetof(NetPlayStreamHeader, width) == 28);
static_assert(offsetof(NetPlayStreamHeader, audioSampleRate) == 40);
static_assert(sizeof(void*) != 4 || sizeof(NetPlayPicture) == 32);
static_assert(sizeof(void*) != 4 || (offsetof(NetPlayAudio, pcm) == 16 && offsetof(NetPlayAudio, length) == 20));
