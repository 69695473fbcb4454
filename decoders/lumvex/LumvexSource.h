#pragma once

#include "decoders/lumvex/SourceFunction.h"
#include "decoders/lumvex/dshow/OutputPin.h"

#include <memory>

/// An output pin of the source: it offers one stored type, connects only to an input that takes exactly that type,
/// and asks its allocator for one buffer of its buffer size.
class CSourceOutputPin : public dshow::CBaseOutputPin
{
public:
    CSourceOutputPin(dshow::CBaseFilter& filter, const wchar_t* name, int32_t bufferSize);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool SetStoredType(const AM_MEDIA_TYPE& type);

    /// Takes effect at the pin's next connection.
    void SetBufferSize(int32_t size) { m_bufferSize = size; }
    int32_t BufferSize() const { return m_bufferSize; }

protected:
    const win::MediaType& OfferedType() const override { return m_storedType; }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    win::MediaType m_storedType;
    std::atomic<int32_t> m_bufferSize;
};

class CVideoOutputPin : public CSourceOutputPin
{
public:
    static constexpr int32_t kDefaultBufferSize = 6'912'000;
    explicit CVideoOutputPin(dshow::CBaseFilter& filter) : CSourceOutputPin{filter, L"Video Out", kDefaultBufferSize} {}
};

class CAudioOutputPin : public CSourceOutputPin
{
public:
    static constexpr int32_t kDefaultBufferSize = 10'000'000;
    explicit CAudioOutputPin(dshow::CBaseFilter& filter) : CSourceOutputPin{filter, L"Audio Out", kDefaultBufferSize} {}
};

/// The head of the decoder's graph: it has no thread, and delivers each frame that the decoder pushes through
/// ISourceFunction downstream at once, on the pushing thread. Pin 0 carries video, pin 1 audio.
class CLumvexSource : public dshow::CBaseFilter, public ISourceFunction
{
public:
    /// For the class factory.
    static IBaseFilter* Create(IUnknown* outer, HRESULT* result);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CBaseFilter::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBaseFilter::Release(); }

    STDMETHODIMP SetVideoType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP SetAudioType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP SendFrame(const FrameHeader* header, const BYTE* data) override;

    int GetPinCount() override { return 2; }
    CSourceOutputPin* GetPin(int index) override;

private:
    CLumvexSource();

    // The audio pin goes first.
    std::unique_ptr<CVideoOutputPin> m_videoPin;
    std::unique_ptr<CAudioOutputPin> m_audioPin;
};
