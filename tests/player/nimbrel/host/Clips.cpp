/*
 * Loads the media clips and cuts each into units that can be fed one by one or joined into a byte
 * stream. The splitters collect start offsets, Cut copies the bytes between them, and a parallel
 * list of keys tells where decoding may begin. Codec-frame clips wrap such units, or slices of raw
 * audio, in a further header. LoadClips checks the result of every splitter at the end, and
 * Packetise later turns chosen units into numbered transport packets.
 */
#include "tests/player/nimbrel/host/Clips.h"

#include "tests/support/Support.h"

#include <algorithm>
#include <stdexcept>

namespace host
{
namespace
{

/// Offsets of the 00 00 01 start codes, each with the byte that follows it.
std::vector<std::pair<size_t, uint8_t>> StartCodes(const Bytes& stream)
{
    std::vector<std::pair<size_t, uint8_t>> codes;
    // The bound leaves room for the byte after the code, so a start code at the very end is
    // ignored. A four-byte code 00 00 00 01 is found at its second byte.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            codes.emplace_back(i, stream[i + 3]);
    return codes;
}

// Each unit runs to the next start and the last to the end of the stream: starts 0 and 40 in 100
// bytes give units of 40 and 60. Bytes before the first start are dropped. The starts must ascend
// and lie within the stream.
std::vector<Bytes> Cut(const Bytes& stream, const std::vector<size_t>& starts)
{
    std::vector<Bytes> units;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
        units.emplace_back(stream.begin() + starts[i], stream.begin() + end);
    }
    return units;
}

/// H.264 in Annex B with access-unit delimiters: a unit from each delimiter on. A unit with a sequence parameter set
/// or an IDR slice is a key.
void SplitH264(const Bytes& stream, Clip& clip)
{
    std::vector<size_t> starts;
    for (const auto& [offset, header] : StartCodes(stream))
    {
        // The low five bits are the NAL unit type: 9 is a delimiter, 7 a sequence parameter set, 5
        // an IDR slice. Types 7 and 5 mark the unit opened last, so any that precede the first
        // delimiter mark nothing.
        const int type = header & 0x1F;
        if (type == 9)
        {
            // A four-byte start code keeps its leading zero.
            starts.push_back(offset > 0 && stream[offset - 1] == 0 ? offset - 1 : offset);
            clip.keys.push_back(false);
        }
        else if ((type == 7 || type == 5) && !clip.keys.empty())
            clip.keys.back() = true;
    }
    clip.units = Cut(stream, starts);
}

/// MPEG-2 video: a unit is a picture with the sequence and group headers ahead of it; one that opens with a sequence
/// header is a key. The sequence end code stays with the last picture.
void SplitMpeg2(const Bytes& stream, Clip& clip)
{
    constexpr uint8_t kPicture = 0x00, kSequence = 0xB3, kGroup = 0xB8;
    std::vector<size_t> starts;
    // Starting true lets a stream without a sequence header open its first unit at a group or
    // picture header.
    bool pictureInUnit = true;
    for (const auto& [offset, code] : StartCodes(stream))
    {
        // A group or picture header opens a unit only when the current one already has its
        // picture. Sequence, group, picture, picture, group, picture gives three units, beginning
        // at the sequence, the second picture and the second group.
        const bool opensUnit = code == kSequence || ((code == kGroup || code == kPicture) && pictureInUnit);
        if (opensUnit)
        {
            starts.push_back(offset);
            clip.keys.push_back(code == kSequence);
            pictureInUnit = false;
        }
        pictureInUnit = pictureInUnit || code == kPicture;
    }
    clip.units = Cut(stream, starts);
}

/// Motion JPEG: one JPEG file from each start-of-image marker on.
std::vector<Bytes> SplitJpeg(const Bytes& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xD8 && stream[i + 2] == 0xFF)
            starts.push_back(i);
    return Cut(stream, starts);
}

/// The length of the MPEG audio frame whose header is at `at`, 0 when there is none.
size_t MpegAudioFrameLength(const Bytes& stream, size_t at)
{
    // A header begins with eleven set bits: all of the first byte and the top three of the second.
    if (at + 4 > stream.size() || stream[at] != 0xFF || (stream[at + 1] & 0xE0) != 0xE0)
        return 0;
    static const int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                             {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                             {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                            {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const int version = (stream[at + 1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // The layer bits count backwards: 3 is layer I, 2 is II, 1 is III. The value 0 is reserved,
    // becomes 4 and is refused below, before it can index the table.
    const int layer = 4 - ((stream[at + 1] >> 1) & 3);
    const int bitrateIndex = stream[at + 2] >> 4;
    const int rateIndex = (stream[at + 2] >> 2) & 3;
    const int padding = (stream[at + 2] >> 1) & 1;
    // Bitrate index 0 means free format, whose length cannot be computed from the header, so it is
    // treated as no frame.
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    const bool lsf = version != 3;
    // The lower versions halve or quarter the MPEG-1 rate: 44100 becomes 22050 for MPEG-2 and
    // 11025 for MPEG-2.5.
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kBitrates[lsf][layer - 1][bitrateIndex] * 1000;
    if (layer == 1)
        return static_cast<size_t>((12 * bitrate / rate + padding) * 4);
    // The factor is the samples of a frame divided by 8: 1152 gives 144, 576 gives 72. Layer III
    // at 64 kbit/s and 22050 Hz without padding takes 72 * 64000 / 22050 = 208 bytes.
    const int factor = layer == 3 && lsf ? 72 : 144;
    return static_cast<size_t>(factor * bitrate / rate + padding);
}

// Steps from header to header by the computed frame length, and byte by byte where there is none.
// Skipped bytes stay with the unit before them, because Cut runs to the next start.
void SplitMpegAudio(const Bytes& stream, Clip& clip)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at < stream.size();)
    {
        const size_t length = MpegAudioFrameLength(stream, at);
        if (length == 0)
        {
            ++at;
            continue;
        }
        // The first unit starts at 0 even when its header comes later, so leading bytes such as a
        // tag are kept and the joined units equal the file.
        starts.push_back(starts.empty() ? 0 : at);
        at += length;
    }
    clip.units = Cut(stream, starts);
    clip.keys.assign(clip.units.size(), true);
}

/// Voice frames of 80 16-bit words: 00 01, the length in words, a byte not read, the payload.
void VoiceFrames(const Bytes& samples, Clip& clip)
{
    // The 160 bytes are the 80 words that the header announces. A shorter tail is dropped.
    for (size_t offset = 0; offset + 160 <= samples.size(); offset += 160)
    {
        Bytes frame{0x00, 0x01, 80, 0x00};
        frame.insert(frame.end(), samples.begin() + offset, samples.begin() + offset + 160);
        clip.units.push_back(std::move(frame));
    }
    clip.keys.assign(clip.units.size(), true);
}

/// Codec-library audio frames of `payload` bytes each with this algorithm code.
void CodecAudioFrames(const Bytes& samples, uint8_t algorithm, size_t payload, Clip& clip)
{
    // A tail shorter than `payload` is dropped. `payload` must not be zero, or the loop would not
    // advance.
    for (size_t offset = 0; offset + payload <= samples.size(); offset += payload)
        clip.units.push_back(
            test::CodecFrame(2, algorithm, 0, Bytes(samples.begin() + offset, samples.begin() + offset + payload)));
    clip.keys.assign(clip.units.size(), true);
}

/// Codec-library video frames: each unit wrapped in a frame header with this algorithm code.
void CodecVideoFrames(const std::vector<Bytes>& pictures, const std::vector<bool>& keys, uint8_t algorithm, Size size,
                      Clip& clip)
{
    // The third argument is 0 for a key and 1 otherwise. `keys` must have an entry for each
    // picture.
    for (size_t i = 0; i < pictures.size(); ++i)
        clip.units.push_back(test::CodecFrame(1, algorithm, keys[i] ? 0 : 1, pictures[i],
                                              static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height)));
    clip.keys = keys;
}

Clip Video(std::string name, int type, Size size)
{
    Clip clip;
    clip.name = std::move(name);
    clip.kind = Kind::Video;
    clip.type = type;
    clip.framed = type == 100;
    clip.sizes = {size};
    return clip;
}

Clip Audio(std::string name, int type)
{
    Clip clip;
    clip.name = std::move(name);
    clip.kind = Kind::Audio;
    clip.type = type;
    clip.framed = type == 100;
    return clip;
}

} // namespace

std::vector<Clip> LoadClips()
{
    std::vector<Clip> clips;
    const auto h264 = [&](const char* file, Size size, bool interlaced) {
        Clip clip = Video(file, 10, size);
        SplitH264(test::ReadMedia(file), clip);
        // Fields of pictures up to 352 pixels wide come out by themselves.
        if (interlaced && size.width <= 352)
        {
            // The whole frame stays first in the list, and its field joins it: 352x288 adds
            // 352x144. Code that needs one size for a clip takes the first.
            clip.sizes.push_back({size.width, size.height / 2});
            clip.picturesPerUnit = 2;
        }
        clips.push_back(std::move(clip));
    };
    h264("host-176.h264", {176, 144}, false);
    h264("host-320.h264", {320, 240}, false);
    h264("host-576i.h264", {720, 576}, true);
    h264("host-480i.h264", {720, 480}, true);
    h264("host-368i.h264", {368, 240}, true);
    h264("host-352i.h264", {352, 288}, true);

    const auto mpeg2 = [&](const char* file, Size size) {
        Clip clip = Video(file, 2, size);
        SplitMpeg2(test::ReadMedia(file), clip);
        clips.push_back(std::move(clip));
    };
    mpeg2("host-176.m2v", {176, 144});
    mpeg2("host-576.m2v", {720, 576});
    mpeg2("host-480.m2v", {720, 480});
    mpeg2("host-800.m2v", {800, 608});

    const auto jpeg = [&](const char* file, Size size) {
        Clip clip = Video(file, 100, size);
        const std::vector<Bytes> pictures = SplitJpeg(test::ReadMedia(file));
        std::vector<bool> keys(pictures.size(), false);
        keys.front() = true;
        CodecVideoFrames(pictures, keys, 2, size, clip); // code 2: Motion JPEG
        clips.push_back(std::move(clip));
    };
    jpeg("host-176.mjpeg", {176, 144});
    jpeg("host-353.mjpeg", {353, 287});
    jpeg("host-800.mjpeg", {800, 600});
    {
        Clip avc = Video("host-320.h264 in codec frames", 100, {320, 240});
        // Only a holder for the split; its units and keys go into `avc`, and the rest of it is not
        // used.
        Clip units;
        SplitH264(test::ReadMedia("host-320.h264"), units);
        CodecVideoFrames(units.units, units.keys, 0, {320, 240}, avc); // code 0: H.264
        clips.push_back(std::move(avc));
    }

    const auto mpegAudio = [&](const char* file, int rate, int channels) {
        Clip clip = Audio(file, 6);
        SplitMpegAudio(test::ReadMedia(file), clip);
        clip.rate = rate;
        clip.channels = channels;
        clips.push_back(std::move(clip));
    };
    mpegAudio("host-22050.mp3", 22050, 2);
    mpegAudio("host-16000.mp3", 16000, 1);
    mpegAudio("host-48000.mp2", 48000, 2);

    const Bytes alaw = test::ReadMedia("voice-tone.al");
    const Bytes mulaw = test::ReadMedia("av-tone.ul");
    {
        Clip clip = Audio("voice-tone.al in voice frames", 2);
        VoiceFrames(alaw, clip);
        clips.push_back(std::move(clip));
    }
    {
        Clip clip = Audio("av-tone.ul in voice frames", 3);
        VoiceFrames(mulaw, clip);
        clips.push_back(std::move(clip));
    }
    {
        Clip clip = Audio("voice-tone.al in codec frames", 100);
        CodecAudioFrames(alaw, 0, 400, clip); // code 0: A-law
        clips.push_back(std::move(clip));
    }
    {
        Clip clip = Audio("av-tone.ul as 16 kbit/s codes in codec frames", 100);
        CodecAudioFrames(mulaw, 3, 200, clip); // code 3: G.726 at 16 kbit/s, any bytes are codes
        clips.push_back(std::move(clip));
    }

    // Feeding code relies on these properties: there is a first unit, every unit has its key
    // entry, and decoding may begin at unit 0.
    for (const Clip& clip : clips)
        if (clip.units.size() < 2 || clip.keys.size() != clip.units.size() || !clip.keys.front())
            throw std::runtime_error{clip.name + " does not split into frames"};
    return clips;
}

Bytes Packetise(const std::vector<Bytes>& frames, size_t piece, uint32_t* sequence)
{
    constexpr size_t kLeast = 4;
    Bytes packets;
    for (const Bytes& frame : frames)
        for (size_t offset = 0; offset < frame.size();)
        {
            // A remainder under four bytes joins the packet before it, which then exceeds `piece`
            // by up to three bytes: a 1002-byte frame with pieces of 1000 travels as one packet of
            // 1002. `piece` must be positive.
            size_t size = std::min(piece, frame.size() - offset);
            if (frame.size() - offset - size < kLeast)
                size = frame.size() - offset;
            // The caller's counter advances with each packet, so numbering runs on across frames
            // and calls.
            const Bytes packet = test::Packet((*sequence)++, frame.data() + offset, size);
            packets.insert(packets.end(), packet.begin(), packet.end());
            offset += size;
        }
    return packets;
}

} // namespace host
