#pragma once

#include <cstdint>

/// A planar 4:2:0 picture's format: chroma planes are half width and half height, at half the luma stride.
struct DeintFormat
{
    int32_t width;
    int32_t height;
    int32_t stride; ///< luma row stride in bytes
    int32_t extra;  ///< carried, not interpreted
};

struct DeintPlanes
{
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

struct DeintFilterInfo
{
    int32_t index;
    char name[64];
};

/// A reference-counted deinterlace filter; born with one reference from deint_create_filter, deleted by its last
/// Release. It opens itself for a format at the first Process and at every change of width, height or stride, and
/// keeps its output planes per format. Used by one thread at a time; only the count is interlocked.
class DeintFilter
{
public:
    virtual long AddRef();
    /// -1 when the count is 0 already; at 0 the filter is deleted.
    virtual long Release();
    virtual DeintFilterInfo* GetInfo(DeintFilterInfo* out);
    /// 0 when the format is the present one; otherwise reopens for it and answers what Open did.
    virtual int SetFormat(const DeintFormat* format);
    virtual int Close();
    /// Deinterlaces `source`; on 0, *result points at the filter's output planes (valid until the next call) and
    /// `out` describes them. -1 when the filter cannot open for this format.
    virtual int Process(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result);

protected:
    DeintFilter(int32_t index, const char* name);
    virtual ~DeintFilter();
    virtual int Open(const DeintFormat& format) = 0;
    virtual int Free() = 0;
    virtual int DoProcess(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result) = 0;

    const DeintFormat& Format() const { return m_format; }

private:
    int32_t m_index;
    char m_name[64] = {};
    DeintFormat m_format{};
    long m_references = 0;
    bool m_open = false;
};

/// The filters by index: 0 "Motion Compensating", 1 "Bob (Half-D1)", 2 "Median Interpolation".
extern "C"
{
    /// 3.
    int deint_get_filter_count();
    /// Fills `count` records with the first filters' index and name; -1 for a count outside 1 to 3.
    int deint_enum_filters(DeintFilterInfo* records, int count);
    /// *out = a new filter with one reference, NULL when it could not be made; -1 for an index outside 0 to 2.
    int deint_create_filter(int index, DeintFilter** out);
    /// The folder in which the median filter finds libmplayer.dll; a backslash is added when it lacks one.
    int deint_set_directory(const char* path);
}

/// What the median filter calls in libmplayer.dll (cdecl).
namespace mplayer
{
using InitFunction = void (*)(int mmx, int mmx2, int amd3dnow, int amd3dnowExt, int sse, int sse2);
using GetContextFunction = void* (*)(int width, int height, int flags);
using PostprocessFunction = void (*)(const uint8_t* const source[3], const int sourceStride[3],
                                     uint8_t* const target[3], const int targetStride[3], int width, int height,
                                     const int8_t* quantisers, int quantiserStride, void* mode, void* context,
                                     int pictureType);
using FreeContextFunction = void (*)(void* context);

constexpr int kContextMmx = 0x80000000u;
constexpr int kContextMmx2 = 0x20000000;
constexpr int kContext3DNow = 0x40000000;

/// The postprocessing mode that asks for median deinterlacing.
struct Mode
{
    int32_t lumaMode = 0x80000;
    int32_t chromaMode = 0x80000;
    int32_t error = 0;
    int32_t minAllowedY = 16;
    int32_t maxAllowedY = 234;
    float maxClippedThreshold = 0.01f;
    int32_t maxTemporalNoise[3] = {700, 1500, 3000};
    int32_t baseDcDiff = 32;
    int32_t flatnessThreshold = 39;
    int32_t forcedQuantiser = 0;
};
} // namespace mplayer
