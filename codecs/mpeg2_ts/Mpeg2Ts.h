#pragma once

// The transport-stream library's calls: one transport packet at a time, and the header of a PES packet. Plain C
// calling convention; any thread, one record per stream.

#include <cstddef>
#include <cstdint>

constexpr int kTsPacketSize = 188;

/// What a packet carries.
enum TsStreamKind : int32_t
{
    TS_KIND_OTHER = 0, ///< tables, null packets, streams that are not followed
    TS_KIND_VIDEO = 0x21,
    TS_KIND_AUDIO = 0x22,
};

/// One parsed packet. The same record must be passed for every packet of a stream, starting all zero: the library
/// keeps in `streams` and `tables` what the stream's tables said and where each followed stream stands.
struct TsPacketInfo
{
    /// The video PID, and the audio PID << 16; 0 for not yet known. Its value changes exactly when other streams are
    /// followed from now on (the tables came, or named another programme): what was taken of the old ones is of
    /// another stream.
    uint32_t streams;
    int32_t unitStart;      ///< non-zero when a PES packet starts in this payload
    int32_t kind;           ///< a TsStreamKind
    uint32_t tables;        ///< the library's (the PID of the program map table, and flags), but for TS_LOST_BEFORE
    const uint8_t* payload; ///< into the caller's buffer
    int32_t payloadLength;
};

/// A PES header. `data` and `dataLength` are the elementary-stream bytes after it, in the caller's buffer.
struct PesInfo
{
    int32_t streamId;
    int32_t packetLength; ///< as the header says; 0 for unbounded
    int32_t headerLength; ///< bytes before the elementary-stream data
    const uint8_t* data;
    int32_t dataLength;
    int32_t flags; ///< PES_HAS_PTS, PES_HAS_DTS
    int64_t dts;   ///< 90 kHz, 33 bits
    int64_t pts;   ///< 90 kHz, 33 bits
};

/// In `tables`, for this packet: its continuity counter does not follow the last of its stream, so packets were lost
/// (or come out of order) and its payload does not continue the one before. A packet with the counter of the last
/// repeats it and is given as TS_KIND_OTHER.
constexpr uint32_t TS_LOST_BEFORE = 0x20000000;

constexpr int32_t PES_HAS_PTS = 1;
constexpr int32_t PES_HAS_DTS = 2;

// The layouts that callers on 32-bit Windows rely on.
static_assert(sizeof(void*) != 4 || (sizeof(TsPacketInfo) == 24 && offsetof(TsPacketInfo, unitStart) == 4 &&
                                     offsetof(TsPacketInfo, kind) == 8 && offsetof(TsPacketInfo, payload) == 16 &&
                                     offsetof(TsPacketInfo, payloadLength) == 20));
static_assert(sizeof(void*) != 4 || (sizeof(PesInfo) == 40 && offsetof(PesInfo, data) == 12 &&
                                     offsetof(PesInfo, dataLength) == 16 && offsetof(PesInfo, pts) == 32));

extern "C"
{
    /// Parses the first packet in `buffer`, finding the sync byte first where the bytes do not start with one.
    /// 0 when a packet was parsed; non-zero when the bytes hold no whole packet yet. Either way `*consumed` is the
    /// count of bytes that the caller is done with (skipped damage, and the packet, which is the last 188 of them).
    int mpeg2_parse_ts(const uint8_t* buffer, int length, TsPacketInfo* info, int* consumed);

    /// Parses the PES header at the start of `payload`. 0 when it was one; otherwise -1, and `info` has no data.
    int mpeg2_parse_pes(const uint8_t* payload, int length, int* consumed, PesInfo* info);
}
