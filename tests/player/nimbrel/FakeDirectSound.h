#pragma once

#include "tests/player/nimbrel/DirectSoundStubs.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace test
{

/// What a fake DirectSound object was asked to do, and how it is to misbehave. Its buffer's play cursor stands where
/// the test puts it. One at a time: the factory below hands out a fake over the log that is current.
struct SoundLog
{
    // The device.
    std::atomic<bool> refuseBuffers{false};
    std::atomic<HRESULT> lockError{DS_OK}; ///< given by the next `lockFailures` Locks
    std::atomic<int> lockFailures{0};
    std::atomic<HRESULT> playError{DS_OK}; ///< given by the next `playFailures` Plays
    std::atomic<int> playFailures{0};
    std::atomic<DWORD> cursor{0};

    // What happened.
    std::atomic<int> buffers{0};
    std::atomic<DWORD> flags{0};
    std::atomic<DWORD> bufferBytes{0};
    WAVEFORMATEX format{}; ///< written on the audio thread before `buffers` counts up
    std::atomic<int> locks{0}, restores{0}, plays{0}, stops{0}, rewinds{0};
    std::atomic<LONG> volume{1}, pan{1};
    std::atomic<HWND> window{nullptr};

    /// The buffer's bytes.
    std::vector<uint8_t> Bytes()
    {
        const std::lock_guard lock{mutex};
        return bytes;
    }

    std::mutex mutex;
    std::vector<uint8_t> bytes; ///< under mutex, except between Lock and Unlock, when the audio thread owns them
};

void UseFakeDirectSound(SoundLog* log);
HRESULT WINAPI FakeDirectSoundCreate(LPCGUID device, LPDIRECTSOUND8* object, LPUNKNOWN outer);

} // namespace test
