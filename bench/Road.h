#pragma once

// A driver and its decoder joined as a host joins them, counting what comes out instead of keeping it, so that a
// road can run for minutes.

#include "tests/support/Host.h"

#include <atomic>
#include <optional>

namespace bench
{

/// The decoded pictures of one road, and the pictures missing between them, from their times.
class PictureCount
{
public:
    /// `interval` is the time between pictures, in the frame header's 100-ns units.
    explicit PictureCount(int64_t interval) : m_interval{interval} {}

    size_t Pictures() const { return m_pictures; }
    /// Pictures missing after the first, from the gaps between the times of consecutive ones.
    size_t Lost() const { return m_lost; }
    void Take(const FrameHeader& header);

private:
    const int64_t m_interval;
    std::atomic<size_t> m_pictures{0};
    std::atomic<size_t> m_lost{0};
    int64_t m_last = 0; ///< of the decoder's output thread only
};

class Road
{
public:
    /// The driver's and decoder's DLLs; the decoder counts pictures `interval` apart.
    Road(const std::string& driver, const std::string& decoder, int64_t interval);
    ~Road();

    test::Plugin& Driver() { return *m_driver; }
    const PictureCount& Count() const { return m_count; }
    size_t Relayed() const { return m_relayed; }
    /// Video frames relayed from the first key frame on, which the decoder must all decode.
    size_t Decodable() const { return m_decodable; }

    /// After the driver's Open: gives its streams to the decoder, starts both and relays the frames.
    void Start();
    void Stop();

private:
    static void __stdcall OnInput(const FrameHeader* header, const uint8_t* data, void* self);
    static void __stdcall OnPicture(const FrameHeader* header, const uint8_t* data, void* self);

    PictureCount m_count;
    std::atomic<size_t> m_relayed{0};
    std::atomic<size_t> m_decodable{0};
    std::optional<test::Plugin> m_decoder;
    std::optional<test::Plugin> m_driver; ///< stops first
};

} // namespace bench
