#include "registry/KRReg.h"
#include "tests/support/Host.h"
#include "win/RegistryKey.h"

namespace test
{
namespace
{

struct Row
{
    const char* dll;
    const char* name;
    const char* typeGuid;
    const char* decoderGuid = nullptr; ///< drivers only
    int32_t nullGuidResult = PLUGIN_OK;
};

// clang-format off
constexpr Row kPlugins[] = {
    {"KRDriver-KR03-1.dll", "Velmora KR03-1", "a0a9a393-9eb8-4195-96cc-ca6881d378b9", "88beeed1-9b65-49bb-9477-41922f3f97c0"},
    {"KRDriver-KR01-1.dll", "Velmora KR01-1", "3d69b2d5-fc50-4814-9b8a-a4f57a9716c1", "d1b9ca69-d67b-48aa-a782-2c7c954f1bd9"},
    {"KRDriver-KR01-2.dll", "Velmora KR01-2", "ce73116c-973a-41a5-8068-97e3c6c33212", "00000000-0000-0000-0000-000000000000"},
    {"KRDriver-KR05-1.dll", "Velmora KR05-1", "18bcf828-d8e7-4aea-a076-a4150ceba4bb", "a6663bde-ce89-42c9-b903-82b1df331ef7"},
    {"KRDriver-KR05-2.dll", "Velmora KR05-2", "ed1c82e0-5e28-40cf-b838-4c5dbe35bd48", "a6663bde-ce89-42c9-b903-82b1df331ef7"},
    {"KRDriver-KR06-1.dll", "Velmora KR06-1", "68496d58-2658-418a-9383-b211ff77d506", "325430ba-6796-4503-9a61-0e09492415c5"},
    {"KRDriver-KR04-1.dll", "Velmora KR04-1", "67496d58-2658-418a-9383-b211ff77d506", "315430ba-6796-4503-9a61-0e09492415c5"},
    {"KRDriver-KR02-1.dll", "Velmora KR02-1", "79d59168-0a61-4bfc-a1e0-5038f3706da4", "723b5ef6-bb07-42c6-be83-6cc579786b52"},
    {"KRDriver-KR07-1.dll", "Velmora KR07-1", "69496d58-2658-418a-9383-b211ff77d506", "335430ba-6796-4503-9a61-0e09492415c5"},
    {"KRDecoder-KR02-1.dll", "Velmora Decoder KR02-1", "723b5ef6-bb07-42c6-be83-6cc579786b52"},
    {"KRDecoder-KR05-1.dll", "Velmora Decoder KR05-1", "a6663bde-ce89-42c9-b903-82b1df331ef7"},
    {"Lumvex.dll", "Velmora HD Decoder", "d1b9ca69-d67b-48aa-a782-2c7c954f1bd9", nullptr, PLUGIN_FAILED},
    {"KRDecoder-KR03-1.dll", "Velmora KR03-1 Decoder", "88beeed1-9b65-49bb-9477-41922f3f97c0"},
};
// clang-format on

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.dll;
}

class Contract : public testing::TestWithParam<Row>
{
protected:
    const Row& row = GetParam();
    const bool isDriver = row.decoderGuid != nullptr;
    Plugin plugin{row.dll};
};

TEST_P(Contract, TellsWhoItIs)
{
    GUID guid{};
    char name[kPluginNameSize];
    std::ranges::fill(name, 'x');
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_TYPE_GUID, &guid), PLUGIN_OK);
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_NAME, name), PLUGIN_OK);
    EXPECT_EQ(guid, Guid(row.typeGuid));
    EXPECT_EQ(FieldText(name), row.name);
    EXPECT_TRUE(!isDriver || plugin.DecoderGuid() == Guid(row.decoderGuid));
}

TEST_P(Contract, RefusesBadHandlesAndUnknownMessages)
{
    const PluginEntryPoint send = plugin.EntryPoint();
    EXPECT_EQ(send(nullptr, DRV_MSG_CREATE, nullptr, nullptr), PLUGIN_FAILED);
    EXPECT_EQ(send(nullptr, DRV_MSG_DESTROY, nullptr, nullptr), PLUGIN_OK);
    EXPECT_EQ(send(nullptr, DRV_MSG_GET_STREAMS, nullptr, nullptr), PLUGIN_FAILED);
    EXPECT_EQ(send(ToArgument(0x40), DRV_MSG_GET_STREAMS, nullptr, nullptr), PLUGIN_FAILED);
    for (const int32_t message : isDriver ? std::vector{-1, 14, 16, 20, 28} : std::vector{-1, 2, 6, 10, 12, 15, 21})
        EXPECT_EQ(plugin.Send(message), PLUGIN_FAILED) << message;
}

TEST_P(Contract, NeverFollowsANullOrShortArgument)
{
    win::MediaType type;
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_STREAMS), PLUGIN_OK);
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_TYPE_GUID), row.nullGuidResult);
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_NAME), PLUGIN_OK);
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_MEDIATYPE, STREAM_VIDEO), PLUGIN_FAILED);
    EXPECT_EQ(plugin.Send(DRV_MSG_GET_MEDIATYPE, 3, &type), PLUGIN_FAILED);
    if (isDriver)
    {
        EXPECT_EQ(plugin.Send(DRV_MSG_OPEN), PLUGIN_FAILED);
        for (const int32_t message : {12, 21, 25, 26, 27})
            EXPECT_EQ(plugin.Send(message), PLUGIN_OK) << message;
        return;
    }

    const FrameHeader header{FRAME_KIND_VIDEO, 4, 0, 1};
    EXPECT_EQ(plugin.Send(DEC_MSG_INPUT, nullptr, &header), PLUGIN_FAILED);
    EXPECT_EQ(plugin.Send(DEC_MSG_INPUT, &header, nullptr), PLUGIN_FAILED);
    // A length that no library can be told of as a signed count.
    const FrameHeader huge{FRAME_KIND_VIDEO, 0x80000000u, 0, 1};
    EXPECT_EQ(plugin.Send(DEC_MSG_INPUT, &huge, &header), PLUGIN_FAILED);
    EXPECT_EQ(plugin.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO), PLUGIN_FAILED);
    type.cbFormat = sizeof(VIDEOINFOHEADER); // with no block behind it
    EXPECT_EQ(plugin.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &type), PLUGIN_FAILED);
    EXPECT_EQ(plugin.Send(DEC_MSG_SET_STREAMS, 3), PLUGIN_OK);
    EXPECT_EQ(plugin.Streams(), 3);
}

TEST_P(Contract, RegistersAndUnregistersItself)
{
    const std::string keyPath =
        std::string{"SOFTWARE\\Velmora\\Korvane\\"} + (isDriver ? "Drivers\\" : "Decoder\\") + row.typeGuid;
    ASSERT_EQ(Register(row.dll), S_OK);
    ASSERT_EQ(Register(row.dll), S_OK);
    EXPECT_EQ(GetKRCount(), isDriver ? 1 : 0);
    {
        const auto key = win::RegistryKey::Open(HKEY_LOCAL_MACHINE, keyPath);
        EXPECT_EQ(key.GetString("Path", MAX_PATH), BinPath(row.dll));
        EXPECT_EQ(key.GetString("FriendlyName", MAX_PATH), row.name);
    }
    EXPECT_EQ(Unregister(row.dll), S_OK);
    EXPECT_EQ(GetKRCount(), 0);
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_LOCAL_MACHINE, keyPath));
    EXPECT_TRUE(FAILED(Unregister(row.dll)));
}

INSTANTIATE_TEST_SUITE_P(Every, Contract, testing::ValuesIn(kPlugins));

} // namespace
} // namespace test
