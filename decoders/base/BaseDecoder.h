#pragma once

#include "plugin/Identity.h"
#include "plugin/PluginBase.h"

/// Answers the decoder messages, or hands them to the concrete decoder; null pointers, and input whose length would
/// be negative as a 32-bit count, are refused before they reach it. A concrete decoder's destructor stops it, so that
/// no callback comes afterwards.
class CBaseDecoder : public CPluginBase
{
public:
    int32_t Dispatch(int32_t message, void* p3, void* p4) final;

    int32_t GetTypeGuid(GUID* guid) override { return Answer(guid, m_identity.typeGuid); }
    int32_t GetName(char* name) final;

    virtual int32_t SetStreams(int32_t mask);
    /// `selector` is unchecked, and the format block may be missing or short: read it with win::FormatOf.
    virtual int32_t SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t Input(const FrameHeader& header, const uint8_t* data) = 0;

    /// Calls the host on the calling thread, if it has set the callback.
    void DeliverFrame(const FrameHeader& header, const uint8_t* data) const { CallFrameCallback(&header, data); }

protected:
    explicit CBaseDecoder(const DecoderIdentity& identity) : m_identity{identity} {}

private:
    const DecoderIdentity m_identity;
};

/// Each decoder build defines this.
std::unique_ptr<CPluginBase> CreateDecoder();
