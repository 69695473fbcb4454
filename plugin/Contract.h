#pragma once

// What a host and a plug-in say to each other. docs/hosting.md gives the order, the threads and the ownership.

#include "plugin/ConnectionBlock.h"
#include "plugin/FrameHeader.h"

#include <cstdint>

constexpr int32_t PLUGIN_OK = 100;
constexpr int32_t PLUGIN_FAILED = 101;

/// Bits of a stream mask, and the selector of the media-type messages.
constexpr int32_t STREAM_AUDIO = 1;
constexpr int32_t STREAM_VIDEO = 2;

enum DriverMessage : int32_t
{
    DRV_MSG_CREATE = 0,               ///< p3: void** for the handle
    DRV_MSG_DESTROY = 1,              ///< stops and closes first
    DRV_MSG_OPEN = 2,                 ///< p3: const ConnectionBlock*, p4: int32_t* for an error code, or null
    DRV_MSG_CLOSE = 3,                ///< leaves the source
    DRV_MSG_START = 4,                ///< frames flow from here on
    DRV_MSG_STOP = 5,                 ///< ends the flow
    DRV_MSG_KEYFRAME = 6,             ///< asks the source for a key frame
    DRV_MSG_GET_STREAMS = 7,          ///< p3: int32_t* for the stream mask
    DRV_MSG_GET_MEDIATYPE = 8,        ///< p3: selector, p4: AM_MEDIA_TYPE* for a copy that the caller frees
    DRV_MSG_SET_FRAME_CALLBACK = 9,   ///< p3: FrameCallback or null, p4: user value
    DRV_MSG_SET_STATUS_CALLBACK = 10, ///< p3: StatusCallback or null, p4: user value
    DRV_MSG_GET_TYPE_GUID = 11,       ///< p3: GUID*
    DRV_MSG_GET_DECODER_GUID = 12,    ///< p3: GUID* for the type GUID of the stream's decoder
    DRV_MSG_GET_NAME = 13,            ///< p3: char* for the friendly name
    DRV_MSG_GET_PTZ_CAPS = 21,        ///< p3: int32_t* for 1 (takes PTZ commands) or 0
    DRV_MSG_SET_PTZ_SPEED = 22,       ///< p3: speed selector
    DRV_MSG_PTZ_CONTROL = 23,         ///< p3: PtzCommand in the high 16 of its 32 bits, p4: preset number
    DRV_MSG_PTZ_TRANSPARENT = 24,     ///< p3: raw bytes, p4: their length
    DRV_MSG_SET_AUX_CALLBACK1 = 25,   ///< stored, never called
    DRV_MSG_SET_AUX_CALLBACK2 = 26,   ///< stored, never called
    DRV_MSG_SET_STREAM_EXCLUDE = 27,  ///< p3: mask of streams to leave out
};

/// Messages up to 13 take the arguments of the driver message with the same number.
enum DecoderMessage : int32_t
{
    DEC_MSG_CREATE = 0,
    DEC_MSG_DESTROY = 1,
    DEC_MSG_GET_STREAMS = 7,
    DEC_MSG_GET_MEDIATYPE = 8, ///< copies the output type
    DEC_MSG_SET_FRAME_CALLBACK = 9,
    DEC_MSG_GET_TYPE_GUID = 11,
    DEC_MSG_GET_NAME = 13,
    DEC_MSG_INPUT = 16, ///< p3: const FrameHeader*, p4: its payload
    DEC_MSG_START = 17,
    DEC_MSG_STOP = 18,
    DEC_MSG_SET_STREAMS = 19,   ///< p3: the stream mask itself
    DEC_MSG_SET_MEDIATYPE = 20, ///< p3: selector, p4: const AM_MEDIA_TYPE* of the compressed input
};

enum PtzCommand : int32_t
{
    PTZ_STOP = 0,
    PTZ_UP = 1,
    PTZ_DOWN = 2,
    PTZ_LEFT = 3,
    PTZ_RIGHT = 4,
    PTZ_ZOOM_IN = 5,
    PTZ_ZOOM_OUT = 6,
    PTZ_SET_PRESET = 7,
    PTZ_GOTO_PRESET = 8,
    PTZ_CLEAR_PRESET = 9,
};

/// Called on a thread of the plug-in's choosing; header and payload are lent for the call only.
using FrameCallback = void(__stdcall*)(const FrameHeader* header, const uint8_t* payload, void* user);
using StatusCallback = int32_t(__stdcall*)(int32_t code, void* user);

/// Ordinal 1 of every plug-in, under one of the two names below. Returns PLUGIN_OK or PLUGIN_FAILED.
using PluginEntryPoint = int32_t(__stdcall*)(void* object, int32_t message, void* p3, void* p4);

constexpr char kDriverEntryName[] = "TOLM_SendDriverMessage";
constexpr char kDecoderEntryName[] = "TOLM_SendDecoderMessage";

/// An integer as a message argument, and back.
inline void* ToArgument(intptr_t value)
{
    return reinterpret_cast<void*>(value);
}

inline int32_t FromArgument(const void* argument)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
}
