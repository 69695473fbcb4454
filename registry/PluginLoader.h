#pragma once

#include "registry/PluginModule.h"

/// Holds a driver or a decoder for the length of one registry operation.
class CPluginLoader
{
public:
    int32_t OpenDriver(const char* path) { return m_driver.Open(path, kDriverEntryName); }
    int32_t OpenDecoder(const char* path) { return m_decoder.Open(path, kDecoderEntryName); }
    int32_t SendDriverMessage(int32_t message, void* p3, void* p4) { return m_driver.Send(message, p3, p4); }
    int32_t SendDecoderMessage(int32_t message, void* p3, void* p4) { return m_decoder.Send(message, p3, p4); }

private:
    CPluginModule m_driver;
    CPluginModule m_decoder;
};
