#pragma once

// The six codec libraries, bound lazily (LibraryLoader.h): each call below loads its library at the first call of any
// of its functions and throws LibraryMissing when the library or the function cannot be had. The decoders make their
// first call while they are built, inside their factory's guard, so that a missing library leaves a stream without
// decoder instead of a player that does not load.

#include "codecs/AudioCodec/QuendorAudioDecoder.h"
#include "codecs/DllDeinterlace/HiDeinterlace.h"
#include "codecs/MPEG2_Dec/Mpeg2Dec.h"
#include "codecs/VideoCodec/QuendorVideoDecoder.h"
#include "codecs/hi_h264dec_w/Hi264Dec.h"
#include "codecs/hisi_voice_engine/HiVoiceEngine.h"

namespace lib
{

/// Bind every function that a decoder of each kind uses; throw LibraryMissing when one cannot be had.
void RequireVoiceEngine();
void RequireH264();
void RequireMpeg2();

// hisi_voice_engine
int HI_VOICE_DecReset(void* state, int mode);
int HI_VOICE_DecodeFrame(void* state, const uint8_t* frame, int16_t* pcm, int16_t* samples);

// hi_h264dec_w
Hi264DecHandle Hi264DecCreate(const Hi264DecAttributes* attributes);
int Hi264DecFrame(Hi264DecHandle decoder, const uint8_t* data, uint32_t length, uint64_t time, Hi264DecPicture* picture,
                  uint32_t flags);
void Hi264DecDestroy(Hi264DecHandle decoder);

// DllDeinterlace
int HI_GetVersion(HiVersion* version);
int HI_InitDeinterlace(HiDeinterlaceHandle* handle, HiDeinterlaceAttributes attributes);
int HI_Deinterlace(HiDeinterlaceHandle handle, HiFramePlanes target, const uint8_t* fieldY, const uint8_t* fieldU,
                   const uint8_t* fieldV, int fieldFlag);
int HI_ReleaseDeinterlace(HiDeinterlaceHandle handle);

// MPEG2_Dec
Mpeg2DecHandle mpeg2_dec_create();
int mpeg2_dec_init(Mpeg2DecHandle decoder);
int mpeg2_dec_input(Mpeg2DecHandle decoder, const uint8_t* data, int length);
int mpeg2_dec_frame(Mpeg2DecHandle decoder, Mpeg2DecPicture* picture);
void mpeg2_dec_destroy(Mpeg2DecHandle decoder);

/// A Quendor::VideoDecoder of VideoCodec, living here, its members run in the library.
class VideoCodec
{
public:
    /// Throws LibraryMissing.
    VideoCodec();
    ~VideoCodec();
    VideoCodec(const VideoCodec&) = delete;
    VideoCodec& operator=(const VideoCodec&) = delete;

    Quendor::RESULT init(Quendor::ALGORITHM algorithm);
    Quendor::RESULT reset();
    Quendor::ALGORITHM getAlgorithm();
    int calculateDecodedFrameSize(int width, int height, Quendor::OUTPUT_FORMAT format);
    Quendor::RESULT decode(Quendor::FRAME_TYPE type, Quendor::ImageInfo* in, const char* data, int length,
                           Quendor::ImageInfo* out, char* buffer, int bufferSize, int* produced);

private:
    alignas(Quendor::VideoDecoder) unsigned char m_object[sizeof(Quendor::VideoDecoder)];
};

/// A Quendor::AudioDecoder of AudioCodec, likewise.
class AudioCodec
{
public:
    /// Throws LibraryMissing.
    AudioCodec();
    ~AudioCodec();
    AudioCodec(const AudioCodec&) = delete;
    AudioCodec& operator=(const AudioCodec&) = delete;

    Quendor::ALGORITHM getAlgorithm();
    Quendor::RESULT init(Quendor::ALGORITHM algorithm);
    int calculateDecodedDataSize(int payloadLength);
    Quendor::RESULT decode(const char* payload, int length, char* pcm, int capacity, int* produced);

private:
    alignas(Quendor::AudioDecoder) unsigned char m_object[sizeof(Quendor::AudioDecoder)];
};

} // namespace lib
