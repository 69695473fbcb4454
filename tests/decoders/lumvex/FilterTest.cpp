/*
 * Creates the Lumvex source and renderer filters through COM and checks them from the outside, as
 * a DirectShow application would use them. The source is given a media type, which its video pin
 * then offers and accepts, and frames are pushed into it by SendFrame. A frame gets through only
 * when the pins are connected and the graph runs, so the graph test sets the type, connects, runs
 * and stops in that order. The last test goes past COM's class lookup and asks the module's class
 * factory directly.
 */
#include "decoders/lumvex/Identifiers.h"
#include "decoders/lumvex/SourceFunction.h"
#include "tests/decoders/lumvex/LumvexHost.h"
#include "win/ComPtr.h"

#include <cstring>

namespace test
{
namespace
{

using win::ComPtr;

/// COM on this thread, and Lumvex registered, while it lives.
struct Filters : testing::Test
{
    Filters() { CoInitialize(nullptr); }
    // A test's own pointers are released when its body ends, so no filter is still held by them
    // here.
    ~Filters() override { CoUninitialize(); }

    // Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; the caller then goes on with an empty pointer.
    template <class Interface>
    static ComPtr<Interface> Create(const CLSID& classId)
    {
        ComPtr<Interface> object;
        EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface), &object), S_OK);
        return object;
    }

    static ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* name)
    {
        ComPtr<IPin> pin;
        EXPECT_EQ(filter->FindPin(name, &pin), S_OK) << name;
        return pin;
    }

    /// The types that the pin offers, freed.
    static std::vector<win::MediaType> Offered(IPin* pin)
    {
        ComPtr<IEnumMediaTypes> types;
        EXPECT_EQ(pin->EnumMediaTypes(&types), S_OK);
        std::vector<win::MediaType> offered;
        // Next returns S_FALSE at the end of the list. The caller owns both the structure and its
        // format block, and the block has to go first, because its address is kept in the
        // structure.
        for (AM_MEDIA_TYPE* type = nullptr; types->Next(1, &type, nullptr) == S_OK; CoTaskMemFree(type))
        {
            offered.emplace_back(*type);
            CoTaskMemFree(type->pbFormat);
        }
        return offered;
    }

    // As a member it is built before the constructor's body calls CoInitialize, and is destroyed
    // after CoUninitialize.
    const Registration registration;
};

// Compares the major type, subtype and format block only; sample size and flags are left out. The
// lengths are compared first, so memcmp never reads past the shorter block.
bool SameType(const AM_MEDIA_TYPE& one, const AM_MEDIA_TYPE& other)
{
    return one.majortype == other.majortype && one.subtype == other.subtype && one.cbFormat == other.cbFormat &&
           std::memcmp(one.pbFormat, other.pbFormat, one.cbFormat) == 0;
}

TEST_F(Filters, TheSourceOffersAndTakesOnlyTheStoredTypeOnItsTwoPins)
{
    const auto source = Create<IBaseFilter>(CLSID_LumvexSource);
    ComPtr<ISourceFunction> function;
    ASSERT_EQ(source.As(&function), S_OK);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(&pins), S_OK);
    std::vector<std::wstring> names;
    // ReleaseAndGetAddressOf lets go of the previous pin before the next one is written over it.
    for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;)
    {
        PIN_INFO info;
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        // QueryPinInfo adds a reference to the filter that it names; without this release the
        // source would never be freed.
        info.pFilter->Release();
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        names.push_back(info.achName);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Video Out", L"Audio Out"}));

    const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight);
    ASSERT_EQ(function->SetVideoType(&wmv3), S_OK);
    const auto videoOut = FindPin(source.Get(), L"Video Out");
    const std::vector<win::MediaType> offered = Offered(videoOut.Get());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(SameType(offered[0], wmv3));
    EXPECT_EQ(videoOut->QueryAccept(&wmv3), S_OK);
    win::MediaType changed = wmv3;
    // Flips the lowest bit of the width, so the type differs in a single byte while its length
    // stays the same.
    changed.pbFormat[offsetof(VIDEOINFOHEADER, bmiHeader.biWidth)] ^= 1;
    EXPECT_EQ(videoOut->QueryAccept(&changed), S_FALSE);
    // No type was stored for audio, and the one stored for video does not count on this pin.
    EXPECT_EQ(FindPin(source.Get(), L"Audio Out")->QueryAccept(&wmv3), S_FALSE);

    // Nothing is connected, so no frame finds a buffer.
    const Bytes frame(16);
    const FrameHeader command{1002, 16, 0, 1}, video{FRAME_KIND_VIDEO, 16, 0, 1};
    // S_FALSE is still a success code: this kind is no error without a connection, while a video
    // frame is.
    EXPECT_EQ(function->SendFrame(&command, frame.data()), S_FALSE);
    EXPECT_TRUE(FAILED(function->SendFrame(&video, frame.data())));
}

TEST_F(Filters, TheRendererTakesRgb24PicturesAndPcm)
{
    const auto renderer = Create<IBaseFilter>(CLSID_LumvexRenderer);
    const auto videoIn = FindPin(renderer.Get(), L"Video In"), audioIn = FindPin(renderer.Get(), L"Audio In");

    const win::MediaType rgb24 = win::MakeVideoType(kWidth, kHeight, 24, BI_RGB, win::Coding::Raw);
    // Each copy departs from the accepted type in one respect, so a refusal can be put down to
    // that alone.
    win::MediaType asAudio = rgb24, temporal = rgb24, noFormat = rgb24;
    asAudio.majortype = MEDIATYPE_Audio;
    temporal.bTemporalCompression = TRUE;
    noFormat.SetFormat(nullptr, 0);
    const struct
    {
        const IPin* pin;
        win::MediaType type;
        HRESULT result;
    } cases[] = {
        {videoIn.Get(), rgb24, S_OK},
        {videoIn.Get(), asAudio, S_OK}, // the major type is not looked at
        {videoIn.Get(), win::MakeVideoType(kWidth, kHeight, 32, BI_RGB, win::Coding::Raw), S_FALSE},
        {videoIn.Get(), temporal, S_FALSE},
        {videoIn.Get(), noFormat, S_FALSE},
        {audioIn.Get(), win::MakeAudioType(WAVE_FORMAT_PCM, 2, 48000, 16), S_OK},
        {audioIn.Get(), Mp3Type(), S_FALSE},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(const_cast<IPin*>(cases[index].pin)->QueryAccept(&cases[index].type), cases[index].result) << index;

    // Unconnected, a pin offers the empty type.
    const std::vector<win::MediaType> offered = Offered(videoIn.Get());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(offered[0].majortype == GUID_NULL && offered[0].cbFormat == 0);
}

TEST_F(Filters, ARunningGraphTakesFramesThatFitTheAgreedBuffer)
{
    const auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    const auto source = Create<IBaseFilter>(CLSID_LumvexSource);
    const auto renderer = Create<IBaseFilter>(CLSID_LumvexRenderer);
    ComPtr<ISourceFunction> function;
    ASSERT_EQ(source.As(&function), S_OK);
    ASSERT_EQ(graph->AddFilter(source.Get(), L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"renderer"), S_OK);

    // Uncompressed pictures need no decoder in between.
    const win::MediaType rgb24 = win::MakeVideoType(kWidth, kHeight, 24, BI_RGB, win::Coding::Raw);
    // The type has to be stored before the pins are connected, since it is the one that the source
    // offers.
    ASSERT_EQ(function->SetVideoType(&rgb24), S_OK);
    const auto videoIn = FindPin(renderer.Get(), L"Video In");
    // ConnectDirect puts no other filter in between, and with no type given the pins settle on one
    // themselves.
    ASSERT_EQ(graph->ConnectDirect(FindPin(source.Get(), L"Video Out").Get(), videoIn.Get(), nullptr), S_OK);
    const std::vector<win::MediaType> offered = Offered(videoIn.Get());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(SameType(offered[0], rgb24));

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(&control), S_OK);
    // The first length fills the agreed buffer to the last byte, and the second is one byte too
    // long.
    const FrameHeader fits{FRAME_KIND_VIDEO, 6'912'000, 0, 1}, tooLong{FRAME_KIND_VIDEO, 6'912'001, 0, 1};
    // Sized for the longer header, so that both lengths stay within the data.
    const Bytes frame(tooLong.length);
    EXPECT_TRUE(FAILED(function->SendFrame(&fits, frame.data()))); // stopped: no buffer is committed
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(function->SendFrame(&fits, frame.data()), S_OK);
    EXPECT_EQ(function->SendFrame(&tooLong, frame.data()), VFW_E_BUFFER_OVERFLOW);
    // A pin cannot be disconnected while its filter runs, so the connection lasts until Stop.
    EXPECT_EQ(videoIn->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control->Stop(), S_OK);
    // Stopping takes the buffers back, so the frame that passed a moment ago fails again.
    EXPECT_TRUE(FAILED(function->SendFrame(&fits, frame.data())));
}

TEST_F(Filters, TheClassFactoryMakesOnlyItsOwnUnaggregatedFilters)
{
    // Declared first and so destroyed last: the factory and the filter made below run code that
    // lies in this module.
    const win::Library library = Load(kLumvex);
    const auto getClassObject =
        win::FindExport<HRESULT(__stdcall*)(REFCLSID, REFIID, void**)>(library.Get(), "DllGetClassObject");
    ComPtr<IClassFactory> factory;
    // This class exists, but another module serves it.
    EXPECT_EQ(getClassObject(CLSID_FilterGraph, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(CLSID_LumvexRenderer, IID_IClassFactory, &factory), S_OK);
    ComPtr<IUnknown> filter;
    const auto outer = Create<IBaseFilter>(CLSID_LumvexSource);
    // Aggregation requires that IUnknown be asked for, so the refusal here is due to the outer
    // object and not to the interface.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &filter), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &filter), S_OK);
    CLSID classId{};
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(filter.As(&renderer), S_OK);
    EXPECT_EQ(renderer->GetClassID(&classId), S_OK);
    // The filter's own class id shows that the factory made the renderer and not the source.
    EXPECT_EQ(classId, CLSID_LumvexRenderer);
}

} // namespace
} // namespace test
