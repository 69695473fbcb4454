#pragma once

#include "plugin/FrameHeader.h"
#include "win/Win32.h"

#include <strmif.h>

/// The push side of the source filter. Its IUnknown is the filter's.
struct ISourceFunction : public IUnknown
{
    /// Copies the type that the video or audio pin will offer, and the only one it takes; E_OUTOFMEMORY when the
    /// copy fails. Only while the pin is not connected.
    virtual HRESULT STDMETHODCALLTYPE SetVideoType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioType(const AM_MEDIA_TYPE* type) = 0;
    /// Copies the frame into a sample of its pin and delivers it on this thread, under the filter lock. S_OK when the
    /// sample went downstream, whatever became of it there; S_FALSE for a frame of another kind; else why no sample
    /// could be filled, VFW_E_BUFFER_OVERFLOW for a frame longer than the pin's buffer.
    virtual HRESULT STDMETHODCALLTYPE SendFrame(const FrameHeader* header, const BYTE* data) = 0;
};

inline constexpr IID IID_ISourceFunction{0x84B6A015, 0xC381, 0x479A, {0xB7, 0x30, 0xF3, 0xFB, 0xBA, 0x4F, 0x61, 0xC4}};
__CRT_UUID_DECL(ISourceFunction, 0x84B6A015, 0xC381, 0x479A, 0xB7, 0x30, 0xF3, 0xFB, 0xBA, 0x4F, 0x61, 0xC4)
