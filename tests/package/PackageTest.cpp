#include "registry/KRReg.h"
#include "tests/package/Zip.h"
#include "tests/support/Host.h"
#include "win/RegistryKey.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace test
{
namespace
{

enum class Kind
{
    Library,
    ComServer,
    Driver,
    Decoder,
};

struct Deliverable
{
    const char* dll;
    Kind kind;
    /// The maker's library that it binds to, which the package does not hold.
    const char* makersLibrary = nullptr;
};

// What a user installs. One that is not built yet is in no package either.
const Deliverable kDeliverables[] = {
    {"KRReg.dll", Kind::Library},
    {"Receiver.dll", Kind::ComServer},
    {"VaVode.dll", Kind::Library},
    {"KRDriver-KR01-1.dll", Kind::Driver},
    {"KRDriver-KR01-2.dll", Kind::Driver},
    {"KRDriver-KR02-1.dll", Kind::Driver, "NetClient.dll"},
    {"KRDriver-KR03-1.dll", Kind::Driver},
    {"KRDriver-KR04-1.dll", Kind::Driver, "HCNetSDK.dll"},
    {"KRDriver-KR05-1.dll", Kind::Driver},
    {"KRDriver-KR05-2.dll", Kind::Driver},
    {"KRDriver-KR06-1.dll", Kind::Driver, "HCNetSDK.dll"},
    {"KRDriver-KR07-1.dll", Kind::Driver, "7000SDK.dll"},
    {"Nimbrel.dll", Kind::Library},
    {"KRDecoder-KR02-1.dll", Kind::Decoder, "NetPlaySDK.dll"},
    {"KRDecoder-KR03-1.dll", Kind::Decoder},
    {"KRDecoder-KR05-1.dll", Kind::Decoder},
    {"Lumvex.dll", Kind::Decoder},
};

/// What the player and the Kaer client load from their own folder.
const char* const kCodecLibraries[] = {
    "AudioCodec.dll",        "DllDeinterlace.dll", "hi_h264dec.dll", "hi_h264dec_w.dll",
    "hisi_voice_engine.dll", "MPEG2_Dec.dll",      "mpeg2_ts.dll",   "VideoCodec.dll",
};

const char* const kContractHeaders[] = {
    "include/plugin/ConnectionBlock.h", "include/plugin/Contract.h", "include/plugin/FrameHeader.h",
    "include/plugin/Identity.h",        "include/registry/KRReg.h",
};

const char* const kLicences[] = {"licenses/FFmpeg.txt", "licenses/libjpeg-turbo.txt", "licenses/mpg123.txt"};

constexpr char kUnpacked[] = "C:\\Korvane\\";
constexpr char kBin[] = "C:\\Korvane\\bin\\";

bool Built(const std::string& dll)
{
    return GetFileAttributesA(BinPath(dll).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The type id in a plug-in's name.
std::string TypeId(const std::string& dll)
{
    return dll.substr(dll.find('-') + 1, 6);
}

/// Whether a binary holds the prefix of the environment variables that the tests' builds read, in either width.
bool NamesTestVariable(const Bytes& binary)
{
    const std::string narrow = "KORVANE_";
    Bytes wide;
    for (const char c : narrow)
        wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
    return std::ranges::search(binary, narrow).begin() != binary.end() ||
           std::ranges::search(binary, wide).begin() != binary.end();
}

/// The files of the package by their paths below its one top folder.
const std::map<std::string, Bytes>& Package()
{
    static const std::map<std::string, Bytes> files = [] {
        const std::string top = std::string{KORVANE_PACKAGE} + '/';
        std::map<std::string, Bytes> inside;
        for (auto& [name, data] : Unzip(ReadFile(BinPath("..\\package\\" KORVANE_PACKAGE ".zip"))))
        {
            if (!name.starts_with(top))
                throw std::runtime_error{name + " lies outside the package's folder"};
            inside.emplace(name.substr(top.size()), std::move(data));
        }
        return inside;
    }();
    return files;
}

void Unpack(const std::string& root)
{
    for (const auto& [name, data] : Package())
    {
        std::string path = root + name;
        std::ranges::replace(path, '/', '\\');
        for (size_t at = path.find('\\', root.size() - 1); at != path.npos; at = path.find('\\', at + 1))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(data.data()), data.size());
    }
}

/// The drivers that KRReg lists, by friendly name, with their paths; KRReg is loaded from the unpacked folder.
std::map<std::string, std::string> ListedDrivers()
{
    const win::Library registry = Load(std::string{kBin} + "KRReg.dll");
    const auto count = win::FindExport<int (*)()>(registry.Get(), "GetKRCount");
    const auto info = win::FindExport<int (*)(int, char*, char*)>(registry.Get(), "GetKRInfo");
    std::map<std::string, std::string> drivers;
    for (int index = 0; index < count(); ++index)
    {
        char name[kPluginNameSize], path[kPluginPathSize];
        EXPECT_EQ(info(index, name, path), 1);
        drivers.emplace(name, Lower(path));
    }
    return drivers;
}

std::set<std::string> RegisteredDecoderPaths()
{
    std::set<std::string> paths;
    const auto decoders = win::RegistryKey::Open(HKEY_LOCAL_MACHINE, kDecoderKey);
    for (DWORD index = 0; decoders && index < 64; ++index)
    {
        const auto name = decoders.SubkeyName(index, MAX_PATH);
        if (!name)
            break;
        const auto key = win::RegistryKey::Open(decoders.Get(), *name);
        paths.insert(Lower(key.GetString("Path", kPluginPathSize).value_or("")));
    }
    return paths;
}

TEST(Package, HoldsWhatIsBuiltOfTheProductAndNothingOfTheTests)
{
    const auto& files = Package();
    std::set<std::string> product;
    for (const Deliverable& deliverable : kDeliverables)
        product.insert(deliverable.dll);
    product.insert(std::begin(kCodecLibraries), std::end(kCodecLibraries));

    for (const std::string& dll : product)
    {
        if (!Built(dll))
            continue;
        const auto packed = files.find("bin/" + dll);
        ASSERT_NE(packed, files.end()) << dll << " is built but not packaged";
        EXPECT_TRUE(packed->second == ReadFile(BinPath(dll))) << dll << " is not the one built";
    }
    int ffmpeg = 0;
    for (const auto& [name, data] : files)
    {
        const bool inBin = name.starts_with("bin/");
        const std::string file = name.substr(name.find('/') + 1);
        EXPECT_FALSE(inBin && NamesTestVariable(data)) << name << " reads a variable that only the tests set";
        if (inBin && (file.starts_with("avcodec-") || file.starts_with("avutil-") || file.starts_with("swresample-")) &&
            file.ends_with(".dll"))
            ++ffmpeg;
        else if (inBin)
            EXPECT_TRUE(product.contains(file)) << name << " is no part of the product";
        else if (name.starts_with("include/"))
            EXPECT_TRUE(name.ends_with(".h")) << name;
        else
            EXPECT_TRUE(name.starts_with("licenses/") || name == "README.md") << name << " is no part of the product";
    }
    EXPECT_EQ(ffmpeg, 3);
    for (const char* name : kContractHeaders)
        EXPECT_TRUE(files.contains(name)) << name;
    for (const char* name : kLicences)
        EXPECT_TRUE(files.contains(name) && !files.at(name).empty()) << name;
    ASSERT_TRUE(files.contains("README.md"));
    const std::string readme{files.at("README.md").begin(), files.at("README.md").end()};
    EXPECT_NE(readme.find("regsvr32"), readme.npos);
}

TEST(Package, RegistersFromTheUnpackedFolderAndListsThePluginsThroughItsRegistry)
{
    Unpack(kUnpacked);
    const auto& files = Package();
    std::map<std::string, std::string> drivers;
    std::set<std::string> decoders;
    std::vector<std::string> registered;
    for (const auto& [dll, kind, makersLibrary] : kDeliverables)
    {
        if (kind == Kind::Library || !files.contains(std::string{"bin/"} + dll))
            continue;
        const std::string path = kBin + std::string{dll};
        const DWORD code = RunProgram("regsvr32 /s \"" + path + '"');
        if (makersLibrary)
        {
            EXPECT_NE(code, 0u) << dll << " registers without " << makersLibrary;
            continue;
        }
        ASSERT_EQ(code, 0u) << dll;
        registered.push_back(path);
        if (kind == Kind::Driver)
            drivers.emplace("Velmora " + TypeId(dll), Lower(path));
        else if (kind == Kind::Decoder)
            decoders.insert(Lower(path));
    }
    ASSERT_FALSE(drivers.empty());
    EXPECT_EQ(ListedDrivers(), drivers);
    EXPECT_EQ(RegisteredDecoderPaths(), decoders);

    for (const std::string& path : registered)
        EXPECT_EQ(RunProgram("regsvr32 /s /u \"" + path + '"'), 0u) << path;
    EXPECT_TRUE(ListedDrivers().empty());
    EXPECT_TRUE(RegisteredDecoderPaths().empty());
}

} // namespace
} // namespace test
