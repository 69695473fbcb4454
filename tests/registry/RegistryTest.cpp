#include "registry/KRReg.h"
#include "tests/support/Host.h"
#include "win/RegistryKey.h"

#include <algorithm>
#include <cstring>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR05-1.dll";
constexpr char kOther[] = "KRDriver-KR05-2.dll";
constexpr char kDriverGuid[] = "18bcf828-d8e7-4aea-a076-a4150ceba4bb";
constexpr char kDecoder[] = "KRDecoder-KR05-1.dll";
constexpr char kDecoderGuid[] = "a6663bde-ce89-42c9-b903-82b1df331ef7";
const GUID kDecoderType = Guid(kDecoderGuid);

std::string DriverKey(const std::string& name)
{
    return std::string{kDriverKey} + '\\' + name;
}

/// Each test starts and ends with no plug-in registered.
class Registry : public testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear()
    {
        for (const char* key : {kDriverKey, kDecoderKey})
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
        // KRReg reads its list anew after a change of its own.
        RegisterDriver(BinPath(kDriver).c_str());
        UnregisterDriverByPath(BinPath(kDriver).c_str());
    }
};

TEST_F(Registry, ListsNothingWithoutDriversAndRefusesIndicesOutOfRange)
{
    EXPECT_EQ(GetKRCount(), 0);
    char name[kPluginNameSize] = "untouched", path[kPluginPathSize] = "untouched";
    EXPECT_EQ(GetKRInfo(0, name, path), 0);
    ASSERT_EQ(RegisterDriver(BinPath(kDriver).c_str()), 1);
    for (const int index : {-1, 1, INT32_MAX})
        EXPECT_EQ(GetKRInfo(index, name, path), 0) << index;
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(GetKRInfo(0, nullptr, nullptr), 1);
    EXPECT_EQ(GetKRInfo(0, name, nullptr), 1);
    EXPECT_STREQ(name, "Velmora KR05-1");
    EXPECT_STREQ(GetOEMName(), "Velmora");
}

TEST_F(Registry, RegistersOnceHoweverOftenAndKeepsThePathAsGiven)
{
    // Another spelling of the same file: the key takes it as it was passed.
    std::string spelled = BinPath(kDriver);
    spelled.replace(spelled.rfind('\\'), 1, "\\.\\");
    ASSERT_EQ(RegisterDriver(BinPath(kDriver).c_str()), 1);
    ASSERT_EQ(RegisterDriver(spelled.c_str()), 1);
    EXPECT_EQ(GetKRCount(), 1);
    char path[kPluginPathSize];
    ASSERT_EQ(GetKRInfo(0, nullptr, path), 1);
    EXPECT_EQ(std::string{path}, spelled);
    ASSERT_EQ(RegisterDecoder(BinPath(kOther).c_str()), 0) << "a driver has no decoder entry point";
    EXPECT_EQ(GetKRCount(), 1);
}

TEST_F(Registry, FailsWithoutWritingForWhatIsNoPlugin)
{
    for (const std::string& path : {BinPath("no-such.dll"), BinPath("mpeg2_ts.dll"), std::string{}})
    {
        EXPECT_EQ(RegisterDriver(path.c_str()), 0) << path;
        EXPECT_EQ(RegisterDecoder(path.c_str()), 0) << path;
        EXPECT_EQ(UnregisterDriverByPath(path.c_str()), 0) << path;
        EXPECT_EQ(UnregisterDecoderByPath(path.c_str()), 0) << path;
    }
    for (int (*function)(const char*) :
         {RegisterDriver, RegisterDecoder, UnregisterDriverByName, UnregisterDriverByPath, UnregisterDecoderByPath})
        EXPECT_EQ(function(nullptr), 0);
    EXPECT_EQ(UnregisterDriver(nullptr), 0);
    EXPECT_EQ(UnregisterDecoder(nullptr), 0);
    const GUID unknown = Guid("01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(UnregisterDriver(&unknown), 0);
    EXPECT_EQ(UnregisterDecoder(&unknown), 0);
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, kDecoderKey).SubkeyName(0, MAX_PATH));
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverKey).SubkeyName(0, MAX_PATH));
}

TEST_F(Registry, UnregistersByNameExactlyAndDeletesNestedKeys)
{
    ASSERT_EQ(RegisterDriver(BinPath(kDriver).c_str()), 1);
    ASSERT_EQ(RegisterDriver(BinPath(kOther).c_str()), 1);
    ASSERT_TRUE(win::RegistryKey::Create(HKEY_LOCAL_MACHINE, DriverKey(kDriverGuid) + "\\a\\b\\c"));
    EXPECT_EQ(UnregisterDriverByName("velmora KR05-1"), 0);
    EXPECT_EQ(GetKRCount(), 2);
    EXPECT_EQ(UnregisterDriverByName("Velmora KR05-1"), 1);
    EXPECT_EQ(GetKRCount(), 1);
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, DriverKey(kDriverGuid)));
    const GUID other = Guid("ed1c82e0-5e28-40cf-b838-4c5dbe35bd48");
    EXPECT_EQ(UnregisterDriver(&other), 1);
    EXPECT_EQ(GetKRCount(), 0);
}

TEST_F(Registry, ReadsValuesThatAreMissingWrongOrTooLongAsEmpty)
{
    // Keys written by hand, then read when KRReg reloads its list after a change of its own.
    const auto write = [](const std::string& key, const char* value, DWORD type, const std::string& bytes) {
        const auto opened = win::RegistryKey::Create(HKEY_LOCAL_MACHINE, DriverKey(key));
        ASSERT_EQ(RegSetValueExA(opened.Get(), value, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    };
    write("11111111-1111-1111-1111-111111111111", "Path", REG_DWORD, std::string(4, '\x01'));
    write("22222222-2222-2222-2222-222222222222", "FriendlyName", REG_SZ, "unterminated");
    write("33333333-3333-3333-3333-333333333333", "FriendlyName", REG_SZ, std::string(128, 'n') + '\0');
    write("33333333-3333-3333-3333-333333333333", "Path", REG_SZ, std::string(1024, 'p') + '\0');
    // The longest that fit.
    write("44444444-4444-4444-4444-444444444444", "FriendlyName", REG_SZ, std::string(127, 'l') + '\0');
    write("44444444-4444-4444-4444-444444444444", "Path", REG_SZ, std::string(1023, 'l') + '\0');
    write("not a guid", "FriendlyName", REG_SZ, std::string{"named"} + '\0');
    ASSERT_EQ(RegisterDriver(BinPath(kDriver).c_str()), 1);

    ASSERT_EQ(GetKRCount(), 6);
    std::vector<std::string> names, paths;
    for (int index = 0; index < GetKRCount(); ++index)
    {
        char name[kPluginNameSize], path[kPluginPathSize];
        std::memset(name, 'x', sizeof name);
        std::memset(path, 'x', sizeof path);
        ASSERT_EQ(GetKRInfo(index, name, path), 1);
        names.emplace_back(name);
        paths.emplace_back(path);
    }
    // Wine terminates a string value that was stored without its NUL; either way nothing past it is read.
    std::ranges::replace(names, std::string{"unterminated"}, std::string{});
    std::ranges::sort(names);
    std::ranges::sort(paths);
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "", "Velmora KR05-1", std::string(127, 'l'), "named"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"", "", "", "", BinPath(kDriver), std::string(1023, 'l')}));
}

TEST_F(Registry, KeepsDecodersApartFromTheListedDrivers)
{
    ASSERT_EQ(RegisterDriver(BinPath(kDriver).c_str()), 1);
    ASSERT_EQ(RegisterDecoder(BinPath(kDecoder).c_str()), 1);
    EXPECT_EQ(GetKRCount(), 1);
    const std::string key = std::string{kDecoderKey} + '\\' + kDecoderGuid;
    EXPECT_EQ(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, key).GetString("Path", MAX_PATH), BinPath(kDecoder));
    EXPECT_EQ(RegisterDriver(BinPath(kDecoder).c_str()), 0) << "a decoder has no driver entry point";
    EXPECT_EQ(UnregisterDriverByPath(BinPath(kDecoder).c_str()), 0);

    ASSERT_TRUE(win::RegistryKey::Create(HKEY_LOCAL_MACHINE, key + "\\a\\b"));
    EXPECT_EQ(UnregisterDecoderByPath(BinPath(kDriver).c_str()), 0) << "a driver is no decoder";
    EXPECT_EQ(UnregisterDecoderByPath(BinPath(kDecoder).c_str()), 1);
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(UnregisterDecoder(&kDecoderType), 0) << "already gone";
    EXPECT_EQ(GetKRCount(), 1);
    EXPECT_TRUE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, DriverKey(kDriverGuid)));
}

} // namespace
} // namespace test
