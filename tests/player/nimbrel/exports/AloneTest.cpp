#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test
{
namespace
{

// This program lies in a folder of its own with the player library alone: no codec library can be found.

TEST(PlayerAlone, LeavesEveryStreamOfAMissingCodecLibraryWithoutDecoder)
{
    const NimbrelApi api;
    for (const int type : {2, 10, 100})
    {
        void* const player = api.CreateNimbrel(1, 0);
        ASSERT_EQ(api.StartPlayer(player), 0);
        EXPECT_EQ(api.InitVideoStream(player, type), 0) << type;
        const Bytes chunk(2048 * 400, 0);
        EXPECT_EQ(api.InputVideo(player, chunk.data(), static_cast<int>(chunk.size())), 0) << type;
        EXPECT_EQ(api.InputVideo(player, chunk.data(), 1), -1) << "no decoder empties the ring, type " << type;
        api.DestroyNimbrel(player);
    }
    for (const int type : {2, 3, 100})
    {
        void* const player = api.CreateNimbrel(0, 1);
        ASSERT_EQ(api.StartPlayer(player), 0);
        EXPECT_EQ(api.InitAudioStream(player, type), 0) << type;
        const uint8_t frame[] = {0x00, 0x01, 0x00, 0x00, 0x00};
        EXPECT_EQ(api.InputAudio(player, frame, sizeof frame), -1) << type;
        api.DestroyNimbrel(player);
    }
    // MPEG audio is decoded inside the player library.
    void* const player = api.CreateNimbrel(0, 1);
    api.StartPlayer(player);
    api.InitAudioStream(player, 6);
    const uint8_t byte = 0;
    EXPECT_EQ(api.InputAudio(player, &byte, 1), 0);
    api.DestroyNimbrel(player);
}

/// Whether the loaded module imports `name` from `library`, by name.
bool Imports(HMODULE module, const char* library, const char* name)
{
    const auto* const base = reinterpret_cast<const uint8_t*>(module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
         descriptor->Name != 0; ++descriptor)
    {
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), library) != 0)
            continue;
        for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
             thunk->u1.AddressOfData != 0; ++thunk)
        {
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal))
                continue;
            const auto* const byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                return true;
        }
    }
    return false;
}

TEST(PlayerModule, CarriesTheErrorCategoriesOfItsUtilityLibrary)
{
    // They are made while the library initialises, though nothing in it asks for them. The system category asks the
    // system for its texts, and nothing else in the library does.
    const NimbrelApi api;
    EXPECT_TRUE(Imports(api.library.Get(), "kernel32.dll", "FormatMessageA"));
}

} // namespace
} // namespace test
