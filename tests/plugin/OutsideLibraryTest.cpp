#include "tests/support/Host.h"
#include "tests/support/LibraryDouble.h"

#include <optional>
#include <thread>

namespace test
{
namespace
{

struct Row
{
    const char* plugin;
    const char* library;
    const char* initialise; ///< the library's initialisation, which its double makes slow
    const char* cleanUp;
    bool isDriver = true;
};

const Row kPlugins[] = {
    {"KRDriver-KR06-1.dll", "HCNetSDK.dll", "NET_DVR_Init", "NET_DVR_Cleanup()"},
    {"KRDriver-KR04-1.dll", "HCNetSDK.dll", "NET_DVR_Init", "NET_DVR_Cleanup()"},
    {"KRDriver-KR07-1.dll", "7000SDK.dll", "HB_SDVR_Init", "HB_SDVR_Cleanup()"},
    {"KRDriver-KR02-1.dll", "NetClient.dll", "NetClient_Startup", "NetClient_Cleanup()"},
    {"KRDecoder-KR02-1.dll", "NetPlaySDK.dll", "NetPlay_Startup", "NetPlay_Cleanup()", false},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.plugin;
}

class OutsideLibrary : public testing::TestWithParam<Row>
{
protected:
    /// Makes the object call its library.
    void Use(const Plugin& plugin) const
    {
        if (row.isDriver)
            EXPECT_EQ(plugin.Open(Connection("10.1.2.3", 8000, "admin", "secret", "1")), PLUGIN_OK);
        else
            EXPECT_EQ(plugin.Send(DEC_MSG_START), PLUGIN_OK);
    }

    const Row& row = GetParam();
    LibraryDouble library{row.library};
};

TEST_P(OutsideLibrary, AnObjectCreatedWhileTheFirstInitialisesTheLibraryWaitsForIt)
{
    library.Set(std::string{row.initialise} + " delay", 300);
    Calls calls;
    const auto take = [&] {
        const auto more = library.TakeCalls();
        calls.insert(calls.end(), more.begin(), more.end());
        return !calls.empty();
    };
    std::optional<Plugin> first;
    std::thread creating{[&] { first.emplace(row.plugin); }};
    ASSERT_TRUE(WaitFor(take));
    {
        const Plugin second{row.plugin};
        Use(second);
        creating.join();
        Use(*first);
        first.reset();
    }
    take();

    // One initialisation, before any other call; one clean-up, after all others.
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().starts_with(row.initialise)) << calls.front();
    EXPECT_EQ(calls.back(), row.cleanUp);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("before initialisation"), call.npos) << call;
    EXPECT_EQ(std::ranges::count_if(calls, [&](const std::string& call) { return call.starts_with(row.initialise); }),
              1);
}

INSTANTIATE_TEST_SUITE_P(Every, OutsideLibrary, testing::ValuesIn(kPlugins));

} // namespace
} // namespace test
