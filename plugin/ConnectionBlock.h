#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

/// The source that DRV_MSG_OPEN connects to. Also a wire format: the server drivers send it as it is.
struct ConnectionBlock
{
    char address[32]; ///< host name, dotted IPv4 address or multicast group
    int32_t port;     ///< only the low 16 bits count
    char user[32];
    char password[32];
    char channel[32]; ///< decimal text
};

static_assert(sizeof(ConnectionBlock) == 132);
static_assert(offsetof(ConnectionBlock, port) == 32 && offsetof(ConnectionBlock, user) == 36);
static_assert(offsetof(ConnectionBlock, password) == 68 && offsetof(ConnectionBlock, channel) == 100);

/// The text of a fixed field, which may fill it without a NUL.
template <size_t Size>
std::string FieldText(const char (&field)[Size])
{
    return {field, std::find(field, field + Size, '\0')};
}
