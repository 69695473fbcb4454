#include "Receiver/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace
{

constexpr size_t kFirstGuess = 64 * 1024;

class Inflater
{
public:
    Inflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Ready() const { return m_ready; }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ready;
};

} // namespace

std::optional<size_t> InflateMessage(ByteSpan input, MessageBuffer& output, size_t limit)
{
    Inflater inflater;
    if (!inflater.Ready() || input.size() > UINT_MAX)
        return std::nullopt;
    z_stream& stream = inflater.Stream();
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());

    size_t produced = 0;
    for (;;)
    {
        if (produced >= limit)
        {
            // Full to the limit: only the end of the stream may follow.
            Bytef spare;
            stream.next_out = &spare;
            stream.avail_out = 1;
            const bool ended = inflate(&stream, Z_NO_FLUSH) == Z_STREAM_END && stream.avail_out == 1;
            return ended ? std::optional{produced} : std::nullopt;
        }
        if (produced == output.Capacity())
        {
            const size_t wanted = std::min(limit, std::max({kFirstGuess, input.size() * 4, produced * 2}));
            if (!output.Resize(wanted, produced))
                return std::nullopt;
        }
        const size_t room = std::min<size_t>(std::min(output.Capacity(), limit) - produced, UINT_MAX);
        stream.next_out = output.Data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END)
            return produced;
        // Input that ends while there is still room means a stream cut short.
        if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0))
            return std::nullopt;
    }
}
