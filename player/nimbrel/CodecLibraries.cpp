/*
 * Gives the decoders plain functions and two wrapper classes that reach the codec DLLs through
 * function objects bound at run time. Each wrapper passes its arguments on to the function object
 * of the same entry point and hands back what it returns. The Require functions and the two class
 * constructors bind a whole set of entry points in advance with Get, so that a missing one shows
 * up before any decoding starts. The C++ classes are driven by hand: constructor, members and
 * destructor are called by mangled name on raw storage inside the wrapper.
 */
#include "player/nimbrel/CodecLibraries.h"

#include "player/nimbrel/LibraryLoader.h"

// Member functions of the codec classes take their object as a hidden first argument, in ECX on x86.
#ifdef __i386__
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

namespace lib
{
namespace
{

// These stand ahead of the function objects that take them as arguments; objects of one source
// file are built in the order of their definitions.
LazyLibrary g_voiceEngine{"hisi_voice_engine.dll"};
LazyLibrary g_audioCodec{"AudioCodec.dll"};
LazyLibrary g_h264{"hi_h264dec_w.dll"};
LazyLibrary g_deinterlace{"DllDeinterlace.dll"};
LazyLibrary g_videoCodec{"VideoCodec.dll"};
LazyLibrary g_mpeg2{"MPEG2_Dec.dll"};

template <class Signature>
using Lazy = LazyFunction<Signature>;

// The type comes from the library's own header. The leading :: matters, because namespace lib
// declares functions of the same names. decltype only reads the declaration, so it leaves no
// reference for the linker to resolve.
Lazy<decltype(::HI_VOICE_DecReset)> g_decReset{g_voiceEngine, "HI_VOICE_DecReset"};
Lazy<decltype(::HI_VOICE_DecodeFrame)> g_decodeFrame{g_voiceEngine, "HI_VOICE_DecodeFrame"};

Lazy<decltype(::Hi264DecCreate)> g_h264Create{g_h264, "Hi264DecCreate"};
Lazy<decltype(::Hi264DecFrame)> g_h264Frame{g_h264, "Hi264DecFrame"};
Lazy<decltype(::Hi264DecDestroy)> g_h264Destroy{g_h264, "Hi264DecDestroy"};

Lazy<decltype(::HI_GetVersion)> g_getVersion{g_deinterlace, "HI_GetVersion"};
Lazy<decltype(::HI_InitDeinterlace)> g_initDeinterlace{g_deinterlace, "HI_InitDeinterlace"};
Lazy<decltype(::HI_Deinterlace)> g_deinterlaceField{g_deinterlace, "HI_Deinterlace"};
Lazy<decltype(::HI_ReleaseDeinterlace)> g_releaseDeinterlace{g_deinterlace, "HI_ReleaseDeinterlace"};

Lazy<decltype(::mpeg2_dec_create)> g_mpeg2Create{g_mpeg2, "mpeg2_dec_create"};
Lazy<decltype(::mpeg2_dec_init)> g_mpeg2Init{g_mpeg2, "mpeg2_dec_init"};
Lazy<decltype(::mpeg2_dec_input)> g_mpeg2Input{g_mpeg2, "mpeg2_dec_input"};
Lazy<decltype(::mpeg2_dec_frame)> g_mpeg2Frame{g_mpeg2, "mpeg2_dec_frame"};
Lazy<decltype(::mpeg2_dec_destroy)> g_mpeg2Destroy{g_mpeg2, "mpeg2_dec_destroy"};

using namespace Quendor;

// The classes' members by their exported (mangled) names.
Lazy<void MEMBER_CALL(void*)> g_videoConstruct{g_videoCodec, "_ZN7Quendor12VideoDecoderC1Ev"};
// D1 marks the destructor of a complete object, as C1 above marks the constructor. It ends the
// object's life but frees no storage, which belongs to the wrapper.
Lazy<void MEMBER_CALL(void*)> g_videoDestruct{g_videoCodec, "_ZN7Quendor12VideoDecoderD1Ev"};
// A mangled name spells out the parameter types but neither the result type nor the hidden object
// pointer, so those two must be kept right by hand.
Lazy<RESULT MEMBER_CALL(void*, ALGORITHM)> g_videoInit{g_videoCodec, "_ZN7Quendor12VideoDecoder4initENS_9ALGORITHME"};
Lazy<RESULT MEMBER_CALL(void*)> g_videoReset{g_videoCodec, "_ZN7Quendor12VideoDecoder5resetEv"};
Lazy<ALGORITHM MEMBER_CALL(void*)> g_videoAlgorithm{g_videoCodec, "_ZN7Quendor12VideoDecoder12getAlgorithmEv"};
Lazy<int MEMBER_CALL(void*, int, int, OUTPUT_FORMAT)> g_videoFrameSize{
    g_videoCodec, "_ZN7Quendor12VideoDecoder25calculateDecodedFrameSizeEiiNS_13OUTPUT_FORMATE"};
// The name reads in the order of the signature: FRAME_TYPE, a pointer to ImageInfo, PKc and i for
// the data and its length, S3_ repeating the ImageInfo pointer, then Pc, i and Pi for the buffer,
// its size and the produced count.
Lazy<RESULT MEMBER_CALL(void*, FRAME_TYPE, ImageInfo*, const char*, int, ImageInfo*, char*, int, int*)> g_videoDecode{
    g_videoCodec, "_ZN7Quendor12VideoDecoder6decodeENS_10FRAME_TYPEEPNS_9ImageInfoEPKciS3_PciPi"};

Lazy<void MEMBER_CALL(void*)> g_audioConstruct{g_audioCodec, "_ZN7Quendor12AudioDecoderC1Ev"};
Lazy<void MEMBER_CALL(void*)> g_audioDestruct{g_audioCodec, "_ZN7Quendor12AudioDecoderD1Ev"};
Lazy<ALGORITHM MEMBER_CALL(void*)> g_audioAlgorithm{g_audioCodec, "_ZN7Quendor12AudioDecoder12getAlgorithmEv"};
Lazy<RESULT MEMBER_CALL(void*, ALGORITHM)> g_audioInit{g_audioCodec, "_ZN7Quendor12AudioDecoder4initENS_9ALGORITHME"};
Lazy<int MEMBER_CALL(void*, int)> g_audioDataSize{g_audioCodec,
                                                  "_ZN7Quendor12AudioDecoder24calculateDecodedDataSizeEi"};
Lazy<RESULT MEMBER_CALL(void*, const char*, int, char*, int, int*)> g_audioDecode{
    g_audioCodec, "_ZN7Quendor12AudioDecoder6decodeEPKciPciPi"};

} // namespace

void RequireVoiceEngine()
{
    g_decReset.Get();
    g_decodeFrame.Get();
}

// H.264 streams need two DLLs, the decoder and the deinterlacer, so this throws when either is
// missing.
void RequireH264()
{
    g_h264Create.Get();
    g_h264Frame.Get();
    g_h264Destroy.Get();
    g_getVersion.Get();
    g_initDeinterlace.Get();
    g_deinterlaceField.Get();
    g_releaseDeinterlace.Get();
}

void RequireMpeg2()
{
    g_mpeg2Create.Get();
    g_mpeg2Init.Get();
    g_mpeg2Input.Get();
    g_mpeg2Frame.Get();
    g_mpeg2Destroy.Get();
}

// Like the wrappers below, this binds its function on first use if nothing has done so before; the
// codec's own result code passes through unchanged.
int HI_VOICE_DecReset(void* state, int mode)
{
    return g_decReset(state, mode);
}

int HI_VOICE_DecodeFrame(void* state, const uint8_t* frame, int16_t* pcm, int16_t* samples)
{
    return g_decodeFrame(state, frame, pcm, samples);
}

Hi264DecHandle Hi264DecCreate(const Hi264DecAttributes* attributes)
{
    return g_h264Create(attributes);
}

int Hi264DecFrame(Hi264DecHandle decoder, const uint8_t* data, uint32_t length, uint64_t time, Hi264DecPicture* picture,
                  uint32_t flags)
{
    return g_h264Frame(decoder, data, length, time, picture, flags);
}

void Hi264DecDestroy(Hi264DecHandle decoder)
{
    g_h264Destroy(decoder);
}

int HI_GetVersion(HiVersion* version)
{
    return g_getVersion(version);
}

int HI_InitDeinterlace(HiDeinterlaceHandle* handle, HiDeinterlaceAttributes attributes)
{
    return g_initDeinterlace(handle, attributes);
}

int HI_Deinterlace(HiDeinterlaceHandle handle, HiFramePlanes target, const uint8_t* fieldY, const uint8_t* fieldU,
                   const uint8_t* fieldV, int fieldFlag)
{
    return g_deinterlaceField(handle, target, fieldY, fieldU, fieldV, fieldFlag);
}

int HI_ReleaseDeinterlace(HiDeinterlaceHandle handle)
{
    return g_releaseDeinterlace(handle);
}

Mpeg2DecHandle mpeg2_dec_create()
{
    return g_mpeg2Create();
}

int mpeg2_dec_init(Mpeg2DecHandle decoder)
{
    return g_mpeg2Init(decoder);
}

int mpeg2_dec_input(Mpeg2DecHandle decoder, const uint8_t* data, int length)
{
    return g_mpeg2Input(decoder, data, length);
}

int mpeg2_dec_frame(Mpeg2DecHandle decoder, Mpeg2DecPicture* picture)
{
    return g_mpeg2Frame(decoder, picture);
}

void mpeg2_dec_destroy(Mpeg2DecHandle decoder)
{
    g_mpeg2Destroy(decoder);
}

VideoCodec::VideoCodec()
{
    // Every member is bound before the object exists, so that a library without one of them builds no decoder.
    g_videoDestruct.Get();
    g_videoInit.Get();
    g_videoReset.Get();
    g_videoAlgorithm.Get();
    g_videoFrameSize.Get();
    g_videoDecode.Get();
    // Runs last: if this binding throws, the wrapper was never completed, so its destructor does
    // not run and the library's destructor never meets unbuilt storage.
    g_videoConstruct(m_object);
}

VideoCodec::~VideoCodec()
{
    // Already bound by the constructor, so no LibraryMissing arises here, where an exception
    // leaving the destructor would end the program.
    g_videoDestruct(m_object);
}

RESULT VideoCodec::init(ALGORITHM algorithm)
{
    return g_videoInit(m_object, algorithm);
}

RESULT VideoCodec::reset()
{
    return g_videoReset(m_object);
}

ALGORITHM VideoCodec::getAlgorithm()
{
    return g_videoAlgorithm(m_object);
}

int VideoCodec::calculateDecodedFrameSize(int width, int height, OUTPUT_FORMAT format)
{
    return g_videoFrameSize(m_object, width, height, format);
}

RESULT VideoCodec::decode(FRAME_TYPE type, ImageInfo* in, const char* data, int length, ImageInfo* out, char* buffer,
                          int bufferSize, int* produced)
{
    return g_videoDecode(m_object, type, in, data, length, out, buffer, bufferSize, produced);
}

AudioCodec::AudioCodec()
{
    // Same order as in VideoCodec: m_object stays raw bytes until the last line of this
    // constructor.
    g_audioDestruct.Get();
    g_audioAlgorithm.Get();
    g_audioInit.Get();
    g_audioDataSize.Get();
    g_audioDecode.Get();
    g_audioConstruct(m_object);
}

AudioCodec::~AudioCodec()
{
    g_audioDestruct(m_object);
}

ALGORITHM AudioCodec::getAlgorithm()
{
    return g_audioAlgorithm(m_object);
}

RESULT AudioCodec::init(ALGORITHM algorithm)
{
    return g_audioInit(m_object, algorithm);
}

int AudioCodec::calculateDecodedDataSize(int payloadLength)
{
    return g_audioDataSize(m_object, payloadLength);
}

RESULT AudioCodec::decode(const char* payload, int length, char* pcm, int capacity, int* produced)
{
    return g_audioDecode(m_object, payload, length, pcm, capacity, produced);
}

} // namespace lib
