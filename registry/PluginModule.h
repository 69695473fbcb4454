#pragma once

#include "plugin/Contract.h"
#include "win/CriticalSection.h"
#include "win/Event.h"
#include "win/Module.h"

/// A loaded plug-in with one object of it. Close waits for the Send calls that other threads have in flight.
class CPluginModule
{
public:
    ~CPluginModule() { Close(); }

    /// Loads the library into an empty module and creates the object; the result is that of message 0.
    int32_t Open(const char* path, const char* entryName);
    /// PLUGIN_FAILED when the module is empty or closing.
    int32_t Send(int32_t message, void* p3, void* p4);
    int32_t Close();

private:
    bool BeginCall();
    void EndCall();
    void Unload();

    win::CriticalSection m_lock; ///< guards m_calls and m_closed
    int m_calls = 0;
    bool m_closed = true;
    win::Event m_drained{win::Event::AutoReset};
    win::Library m_library;
    PluginEntryPoint m_entryPoint = nullptr;
    void* m_object = nullptr;
};
