// The built x86 DLLs, read as files: what the product exports and imports, as a host and the loader see it, and what
// its runtime would leave behind at an unload.

#include "tests/binaries/PeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace test
{
namespace
{

std::filesystem::path g_folder;

struct Exports
{
    const char* dll; ///< a file name, or a prefix ending in '*'
    std::map<uint32_t, std::string> byOrdinal;
};

const std::map<uint32_t, std::string> kDriverExports{
    {1, "TOLM_SendDriverMessage"}, {2, "DllRegisterServer"}, {3, "DllUnregisterServer"}};
const std::map<uint32_t, std::string> kDecoderExports{
    {1, "TOLM_SendDecoderMessage"}, {2, "DllRegisterServer"}, {3, "DllUnregisterServer"}};

// clang-format off
const Exports kExports[] = {
    {"KRReg.dll", {{1, "GetOEMName"}, {2, "GetKRCount"}, {3, "GetKRInfo"}, {4, "RegisterDecoder"}, {5, "RegisterDriver"},
                   {6, "UnregisterDecoder"}, {7, "UnregisterDecoderByPath"}, {8, "UnregisterDriver"},
                   {9, "UnregisterDriverByName"}, {10, "UnregisterDriverByPath"}}},
    {"KRDriver-*", kDriverExports},
    {"KRDecoder-*", kDecoderExports},
    {"hisi_voice_engine.dll", {{1, "HI_VOICE_DecReset"}, {2, "HI_VOICE_DecodeFrame"}}},
    {"mpeg2_ts.dll", {{1, "mpeg2_parse_ts"}, {2, "mpeg2_parse_pes"}}},
};
// clang-format on

/// Imports that a DLL of ours must make from a library beside it, by name or by ordinal.
struct Imports
{
    const char* dll;
    std::vector<Import> expected;
};

std::vector<Import> ByName(const char* library, std::initializer_list<const char*> names)
{
    std::vector<Import> imports;
    for (const char* name : names)
        imports.push_back({library, name, 0});
    return imports;
}

std::vector<Import> ByOrdinal(const char* library, std::initializer_list<uint16_t> ordinals)
{
    std::vector<Import> imports;
    for (const uint16_t ordinal : ordinals)
        imports.push_back({library, "", ordinal});
    return imports;
}

// The device makers' libraries, which the user puts beside the plug-ins.
const std::vector<Import> kHCNetSDK = ByName(
    "HCNetSDK.dll", {"NET_DVR_Cleanup", "NET_DVR_GetDVRConfig", "NET_DVR_GetLastError", "NET_DVR_Init", "NET_DVR_Login",
                     "NET_DVR_Logout_V30", "NET_DVR_MakeKeyFrame", "NET_DVR_PTZControl", "NET_DVR_PTZPreset",
                     "NET_DVR_RealPlay", "NET_DVR_SetConnectTime", "NET_DVR_SetPlayerBufNumber",
                     "NET_DVR_SetRealDataCallBack", "NET_DVR_StopRealPlay", "NET_DVR_ThrowBFrame", "NET_DVR_TransPTZ"});
const std::vector<Import> k7000SDK = ByName(
    "7000SDK.dll", {"HB_SDVR_Cleanup", "HB_SDVR_GetDVRConfig", "HB_SDVR_GetLastError", "HB_SDVR_Init", "HB_SDVR_Login",
                    "HB_SDVR_Logout", "HB_SDVR_MakeKeyFrame", "HB_SDVR_PTZControl", "HB_SDVR_PTZPreset",
                    "HB_SDVR_RealPlay", "HB_SDVR_SetConnectTime", "HB_SDVR_SetPlayerBufNumber",
                    "HB_SDVR_SetRealDataCallBack", "HB_SDVR_StopRealPlay", "HB_SDVR_ThrowBFrame", "HB_SDVR_TransPTZ"});

const Imports kImports[] = {
    {"KRDriver-*", {{"KRReg.dll", "GetOEMName", 0}, {"KRReg.dll", "RegisterDriver", 0}}},
    {"KRDriver-KR06-1.dll", kHCNetSDK},
    {"KRDriver-KR04-1.dll", kHCNetSDK},
    {"KRDriver-KR07-1.dll", k7000SDK},
    {"KRDriver-KR02-1.dll", ByOrdinal("NetClient.dll", {1, 4, 5, 6, 13, 20, 77, 78, 79, 113})},
    {"KRDecoder-KR02-1.dll", ByOrdinal("NetPlaySDK.dll", {1, 2, 5, 6, 7, 11, 12, 33})},
    // The system error category of the player's utility library, which is part of the module though nothing calls it.
    {"Nimbrel.dll", {{"KERNEL32.dll", "FormatMessageA", 0}}},
};

/// Libraries that a user's machine does not have: each DLL carries its own C++ runtime.
const char* const kRuntimeLibraries[] = {"libgcc", "libstdc++", "libwinpthread"};

/// The tests' stand-ins of the device makers' libraries, which stay loaded while a test runs.
const char* const kStandIns[] = {"HCNetSDK.dll", "7000SDK.dll", "NetClient.dll", "NetPlaySDK.dll"};

/// What a DLL's code leaves behind at each unload: the guard of a function's static and std::call_once each have the
/// C++ runtime make a lock, and a record of the calling thread, that nothing frees.
bool LeavesARuntimeLockBehind(const std::string& symbol)
{
    // Guard variables of statics in functions are "_ZGVZ...", with one more underscore on x86.
    const std::string_view name = symbol.starts_with("__") ? std::string_view{symbol}.substr(1) : symbol;
    return name.starts_with("_ZGVZ") || name.find("__once_proxy") != std::string_view::npos;
}

bool Matches(const std::string& pattern, const std::string& file)
{
    return pattern.ends_with('*') ? file.starts_with(pattern.substr(0, pattern.size() - 1)) : file == pattern;
}

bool IsThirdParty(const std::string& file)
{
    return file.starts_with("avcodec-") || file.starts_with("avutil-") || file.starts_with("swresample-");
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::map<std::string, PeImage> ReadAll()
{
    std::map<std::string, PeImage> images;
    for (const auto& entry : std::filesystem::directory_iterator{g_folder})
    {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".dll" || IsThirdParty(file))
            continue;
        std::ifstream in{entry.path(), std::ios::binary};
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>{in}, {}};
        auto image = ReadPeImage(bytes);
        EXPECT_TRUE(image) << file << " is no readable PE image";
        if (image)
            images.emplace(file, std::move(*image));
    }
    return images;
}

class Binaries : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_images = ReadAll(); }
    static inline std::map<std::string, PeImage> s_images;
};

TEST_F(Binaries, AreAll32BitAndNeedNoCompilerRuntime)
{
    ASSERT_FALSE(s_images.empty());
    for (const auto& [file, image] : s_images)
    {
        EXPECT_EQ(image.machine, kMachineI386) << file;
        for (const Import& import : image.imports)
        {
            for (const char* runtime : kRuntimeLibraries)
                EXPECT_FALSE(Lower(import.library).starts_with(runtime)) << file << " imports " << import.library;
        }
    }
}

TEST_F(Binaries, KeepNoGuardedStaticAndNoCallOnceThatAnUnloadWouldLeaveBehind)
{
    size_t withSymbols = 0;
    for (const auto& [file, image] : s_images)
    {
        if (std::ranges::find(kStandIns, file) != std::end(kStandIns))
            continue;
        withSymbols += !image.symbols.empty();
        for (const std::string& symbol : image.symbols)
            EXPECT_FALSE(LeavesARuntimeLockBehind(symbol)) << file << " has " << symbol;
    }
    // Built unstripped, as the check needs.
    EXPECT_GT(withSymbols, 0u);
}

TEST_F(Binaries, ExportExactlyTheirNamesAtTheirOrdinals)
{
    for (const Exports& row : kExports)
    {
        size_t matched = 0;
        for (const auto& [file, image] : s_images)
        {
            if (!Matches(row.dll, file))
                continue;
            ++matched;
            EXPECT_EQ(image.exports, row.byOrdinal) << file;
        }
        EXPECT_TRUE(matched > 0 || std::string{row.dll}.ends_with('*')) << "no DLL is " << row.dll;
    }
}

TEST_F(Binaries, ImportWhatTheyNeedFromTheLibrariesBesideThem)
{
    for (const Imports& row : kImports)
    {
        for (const auto& [file, image] : s_images)
        {
            if (!Matches(row.dll, file))
                continue;
            for (const Import& wanted : row.expected)
            {
                const bool found = std::ranges::any_of(image.imports, [&](const Import& import) {
                    return Lower(import.library) == Lower(wanted.library) && import.name == wanted.name &&
                           (!wanted.name.empty() || import.ordinal == wanted.ordinal);
                });
                EXPECT_TRUE(found) << file << " does not import " << wanted.library << " "
                                   << (wanted.name.empty() ? "#" + std::to_string(wanted.ordinal) : wanted.name);
            }
        }
    }
}

} // namespace
} // namespace test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder of the x86 DLLs>\n", argv[0]);
        return 2;
    }
    test::g_folder = argv[1];
    return RUN_ALL_TESTS();
}
