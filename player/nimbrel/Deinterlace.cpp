/*
 * Turns interlaced planar pictures into progressive ones through one of three filters, each made
 * by index and handed out with a reference count. Process in the base class drives them all:
 * SetFormat closes and reopens the filter when the picture's size or stride changes, then
 * DoProcess writes into planes the filter owns. A derived filter supplies only Open, Free and
 * DoProcess. The one state shared between filters is the library directory, which has to be set
 * before a median filter is created to have an effect on it.
 */
#include "player/nimbrel/Deinterlace.h"

#include "player/nimbrel/CpuFeatures.h"
#include "player/nimbrel/MotionDeinterlacer.h"
#include "win/CriticalSection.h"
#include "win/Module.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kFilterCount = 3;
// The order is the filter index: the constructors below and the switch in deint_create_filter rely
// on the same numbers.
constexpr const char* kNames[kFilterCount] = {"Motion Compensating", "Bob (Half-D1)", "Median Interpolation"};
constexpr int kSearchEffort = 5;

win::CriticalSection g_directoryLock;
std::string g_directory; ///< under g_directoryLock

/// Planes of one format, allocated once per format.
struct PlaneBuffers
{
    void Allocate(size_t luma, size_t chroma)
    {
        // Luma 0 with chroma 128 is a picture without colour. The pointers are taken after the
        // three assigns, because an assign may move a vector's memory.
        y.assign(luma, 0);
        u.assign(chroma, 128);
        v.assign(chroma, 128);
        planes = {y.data(), u.data(), v.data()};
    }
    void Free()
    {
        // Assigning an empty vector gives up the old contents, so the pointers are cleared with
        // them.
        y = {};
        u = {};
        v = {};
        planes = {};
    }

    std::vector<uint8_t> y, u, v;
    DeintPlanes planes{};
};

class MotionCompFilter final : public DeintFilter
{
public:
    MotionCompFilter() : DeintFilter{0, kNames[0]} {}
    // Close has to run here and not in the base destructor: by then the derived part is gone and
    // the call to Free could no longer reach this class.
    ~MotionCompFilter() override { Close(); }

private:
    int Open(const DeintFormat& format) override
    {
        // Asked at each open rather than kept in a function's static, whose guard would leave a lock and a record of
        // the thread behind when the module unloads.
        const uint32_t features = DetectCpuFeatures();
        m_deinterlacer = MotionDeinterlacer::Create();
        if (!m_deinterlacer)
            return -1;
        const int width = format.width;
        const int height = format.height;
        const int pitches[3] = {format.stride, format.stride / 2, format.stride / 2};
        if (!m_deinterlacer->Init(features & kCpuSse2, features & kCpuMmx, features & kCpu3DNow, 0, -1, kSearchEffort,
                                  0, &width, &height, pitches, pitches))
        {
            // m_open is still false when Open fails, so Close would not call Free; the half-made
            // deinterlacer is released here.
            Free();
            return -1;
        }
        m_frames = 0;
        // A chroma plane of luma / 2 bytes has room to spare: with stride 720 and height 480, luma
        // is 345600 bytes and each chroma plane 172800, of which 360 * 240 = 86400 hold the
        // picture.
        const size_t luma = static_cast<size_t>(format.stride) * format.height;
        m_output.Allocate(luma, luma / 2);
        return 0;
    }

    int Free() override
    {
        if (m_deinterlacer)
            m_deinterlacer->Release();
        m_deinterlacer = nullptr;
        m_output.Free();
        return 0;
    }

    int DoProcess(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result) override
    {
        // Counted up before use, so the first picture after each Open is number 1.
        ++m_frames;
        uint8_t* const planes[3] = {source->y, source->u, source->v};
        uint8_t* const output[3] = {m_output.planes.y, m_output.planes.u, m_output.planes.v};
        m_deinterlacer->Process(m_frames, 1, planes, output, planes);
        *result = &m_output.planes;
        *out = *in;
        return 0;
    }

    MotionDeinterlacer* m_deinterlacer = nullptr;
    int32_t m_frames = 0;
    PlaneBuffers m_output;
};

// Keeps every second line and drops the others, so the result has half the height at full width
// and no line is computed.
class BobFilter final : public DeintFilter
{
public:
    BobFilter() : DeintFilter{1, kNames[1]} {}
    ~BobFilter() override { Close(); }

private:
    int Open(const DeintFormat& format) override
    {
        const size_t luma = static_cast<size_t>(format.stride) * (format.height / 2);
        m_output.Allocate(luma, static_cast<size_t>(format.stride) * (format.height / 4));
        return 0;
    }

    int Free() override
    {
        m_output.Free();
        return 0;
    }

    int DoProcess(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result) override
    {
        const int stride = in->stride;
        const int chromaStride = stride / 2;
        // Output row n is source row 2n: a height of 480 gives 240 rows, taken from source rows 0,
        // 2, 4 up to 478.
        for (int row = 0; row < in->height / 2; ++row)
            std::memcpy(m_output.planes.y + row * stride, source->y + 2 * row * stride, stride);
        // Chroma has half the lines of luma to begin with, so 480 luma lines mean 240 chroma
        // lines, of which 120 are kept.
        for (int row = 0; row < in->height / 4; ++row)
        {
            std::memcpy(m_output.planes.u + row * chromaStride, source->u + 2 * row * chromaStride, chromaStride);
            std::memcpy(m_output.planes.v + row * chromaStride, source->v + 2 * row * chromaStride, chromaStride);
        }
        *result = &m_output.planes;
        *out = *in;
        // Only the height differs from the input; width, stride and `extra` are passed on as they
        // came.
        out->height = in->height / 2;
        return 0;
    }

    PlaneBuffers m_output;
};

// Leaves the filtering to libmplayer, loaded separately by each filter object. The library must
// stay loaded as long as m_context exists, because the context is freed by a function inside it.
class MedianFilter final : public DeintFilter
{
public:
    /// Null when libmplayer cannot be loaded.
    static MedianFilter* Make()
    {
        std::string directory;
        {
            // The path is copied under the lock, so that loading the library does not hold up
            // deint_set_directory.
            const win::Lock lock{g_directoryLock};
            directory = g_directory;
        }
        win::Library library{LoadLibraryA((directory + "libmplayer.dll").c_str())};
        // Without a library in the set directory, the loader's own search order decides.
        if (!library)
            library.Reset(LoadLibraryA("libmplayer.dll"));
        if (!library)
        {
            OutputDebugStringA("Create Deinterlacing Filter failed\n");
            return nullptr;
        }
        return new MedianFilter{std::move(library)};
    }

    ~MedianFilter() override
    {
        // Runs while m_library is still held, since members are destroyed only after this body;
        // Free can therefore still call into the library.
        if (m_library)
            Close();
    }

private:
    explicit MedianFilter(win::Library library)
        : DeintFilter{2, kNames[2]}, m_library{std::move(library)}, m_features{DetectCpuFeatures()}
    {
        const HMODULE module = m_library.Get();
        const auto init = win::FindExport<mplayer::InitFunction>(module, "init_mplayer");
        m_getContext = win::FindExport<mplayer::GetContextFunction>(module, "pp_get_context");
        m_postprocess = win::FindExport<mplayer::PostprocessFunction>(module, "pp_postprocess");
        m_freeContext = win::FindExport<mplayer::FreeContextFunction>(module, "pp_free_context");
        if (init)
        {
            const bool mmx = m_features & kCpuMmx, amd3dnow = m_features & kCpu3DNow, sse2 = m_features & kCpuSse2;
            // Three detected features answer six parameters: each one also stands for its
            // neighbour, as MMX does for mmx2.
            init(mmx, mmx, amd3dnow, amd3dnow, sse2, sse2);
        }
    }

    int Open(const DeintFormat& format) override
    {
        if (!m_library)
            return -1;
        // With either function absent the filter counts as open but has no context, and DoProcess
        // then answers -1 for each picture. A null context from m_getContext ends the same way.
        if (!m_freeContext || !m_getContext)
            return 0;
        int flags = 0;
        if (m_features & kCpuMmx)
            flags |= mplayer::kContextMmx | mplayer::kContextMmx2;
        if (m_features & kCpu3DNow)
            flags |= mplayer::kContext3DNow;
        m_context = m_getContext(format.width, format.height, flags);
        if (m_context)
        {
            const size_t luma = static_cast<size_t>(format.stride) * format.height;
            m_output.Allocate(luma, luma / 2);
        }
        return 0;
    }

    int Free() override
    {
        if (!m_library)
            return -1;
        if (m_context && m_freeContext)
            m_freeContext(m_context);
        m_context = nullptr;
        m_output.Free();
        return 0;
    }

    int DoProcess(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result) override
    {
        if (!m_library || !m_postprocess || !m_context)
            return -1;
        // Process has already set this format, so on that path the call returns at once.
        SetFormat(in);
        const uint8_t* const planes[3] = {source->y, source->u, source->v};
        uint8_t* const output[3] = {m_output.planes.y, m_output.planes.u, m_output.planes.v};
        const int strides[3] = {in->stride, in->stride / 2, in->stride / 2};
        m_postprocess(planes, strides, output, strides, in->width, in->height, nullptr, 0, &m_mode, m_context, 1);
        *result = &m_output.planes;
        *out = *in;
        return 0;
    }

    win::Library m_library;
    const uint32_t m_features; ///< those of DetectCpuFeatures
    mplayer::GetContextFunction m_getContext = nullptr;
    mplayer::PostprocessFunction m_postprocess = nullptr;
    mplayer::FreeContextFunction m_freeContext = nullptr;
    mplayer::Mode m_mode;
    void* m_context = nullptr;
    PlaneBuffers m_output;
};

} // namespace

DeintFilter::DeintFilter(int32_t index, const char* name) : m_index{index}
{
    // m_name starts as zeros and the last byte is not written, so even a cut-off name stays
    // terminated.
    std::strncpy(m_name, name, sizeof m_name - 1);
}

DeintFilter::~DeintFilter() = default;

long DeintFilter::AddRef()
{
    return InterlockedIncrement(&m_references);
}

long DeintFilter::Release()
{
    if (m_references <= 0)
        return -1;
    // The interlocked result decides, not a second read of m_references: just one caller sees 0
    // and deletes. Nothing of the object may be touched after that, hence the local count.
    const long count = InterlockedDecrement(&m_references);
    if (count == 0)
        delete this;
    return count;
}

DeintFilterInfo* DeintFilter::GetInfo(DeintFilterInfo* out)
{
    if (out)
    {
        out->index = m_index;
        std::memcpy(out->name, m_name, sizeof out->name);
    }
    return out;
}

int DeintFilter::SetFormat(const DeintFormat* format)
{
    if (!format)
        return -1;
    // A format that failed to open is not tried again until it changes.
    if (format->width == m_format.width && format->height == m_format.height && format->stride == m_format.stride)
        return 0;
    // The old format's planes are freed first. m_format is then stored before Open, which is how a
    // failed format is remembered.
    Close();
    m_format = *format;
    const int result = Open(m_format);
    m_open = result == 0;
    return result;
}

int DeintFilter::Close()
{
    // Free runs once for each successful Open; a second Close finds m_open false and does nothing.
    if (m_open)
        Free();
    m_open = false;
    return 0;
}

int DeintFilter::Process(const DeintFormat* in, const DeintPlanes* source, DeintFormat* out, DeintPlanes** result)
{
    if (!in || !source || !out || !result)
        return -1;
    // The result is not used, because it is 0 for an unchanged format even if that format failed
    // to open. m_open tells the two apart: after a failed Open the first call gets -1 from
    // SetFormat and the next gets 0, yet both stop here.
    SetFormat(in);
    if (!m_open)
        return -1;
    return DoProcess(in, source, out, result);
}

extern "C" int deint_get_filter_count()
{
    return kFilterCount;
}

extern "C" int deint_enum_filters(DeintFilterInfo* records, int count)
{
    if (!records || count < 1 || count > kFilterCount)
        return -1;
    for (int index = 0; index < count; ++index)
    {
        records[index] = {};
        records[index].index = index;
        std::strncpy(records[index].name, kNames[index], sizeof records[index].name - 1);
    }
    return count;
}

extern "C" int deint_create_filter(int index, DeintFilter** out)
{
    if (index < 0 || index >= kFilterCount)
        return -1;
    DeintFilter* filter = nullptr;
    // No exception may leave a C function, so a failed allocation becomes a null filter. The
    // answer is 0 even then; callers have to look at *out.
    try
    {
        switch (index)
        {
        case 0:
            filter = new MotionCompFilter;
            break;
        case 1:
            filter = new BobFilter;
            break;
        default:
            filter = MedianFilter::Make();
            break;
        }
    }
    catch (...)
    {
        filter = nullptr;
    }
    // A new filter's count is 0, and this makes it 1. If the caller gave no `out`, the Release
    // below takes it back to 0 and deletes the filter.
    if (filter)
        filter->AddRef();
    if (out)
        *out = filter;
    else if (filter)
        filter->Release();
    return 0;
}

extern "C" int deint_set_directory(const char* path)
{
    // A null path leaves the directory as it was and is no error.
    if (!path)
        return 0;
    const win::Lock lock{g_directoryLock};
    g_directory = path;
    // Make appends the file name directly, so "codecs" has to be stored as "codecs\".
    if (!g_directory.empty() && g_directory.back() != '\\')
        g_directory += '\\';
    return 0;
}
