#pragma once

#include "Receiver/MessageBuffer.h"
#include "plugin/ByteReader.h"

#include <optional>

/// Inflates one whole zlib stream into `output`, which grows as needed up to `limit` bytes. Gives the inflated size;
/// nothing when the stream is corrupt or cut short, inflates to more than `limit`, or memory runs out.
std::optional<size_t> InflateMessage(ByteSpan stream, MessageBuffer& output, size_t limit);
