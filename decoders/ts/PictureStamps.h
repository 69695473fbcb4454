#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

/// The stamps of the pictures that have gone into the player's MPEG-2 decoder and not yet come out, in the order in
/// which they will come out: the decoder hands on a B picture as soon as it is decoded and holds each I or P picture
/// back until the next one is decoded (or the sequence ends). So a picture takes its own stamp even where damage
/// leaves the stamps out of display order, and one that is not fed takes none. A reference picture that comes out
/// after a picture that follows it in display order (the references between them were not fed) is late: it is not
/// to be shown. A plain rule, for one thread at a time.
class PictureStamps
{
public:
    /// More pictures than the player's input can hold (400 slots of 2 KiB, pictures of 200 bytes at the least);
    /// beyond, the oldest go first, as pictures that never came out.
    static constexpr size_t kLimit = 4096;

    /// A picture fed to the decoder, in stream order; `stamp` is none for a picture without one.
    void Add(std::optional<int64_t> stamp, bool reference);
    /// Takes back the last Add: that picture was not fed after all.
    void Undo();
    /// The decoder hands on the picture that it holds back.
    void EndSequence();
    struct Out
    {
        std::optional<int64_t> stamp; ///< none when the picture has none, or none is known
        bool late = false;
    };
    /// What is known of the next picture to come out.
    Out Take();
    void Clear();

private:
    using Stamp = std::optional<int64_t>;
    void Push(Out out);

    std::deque<Out> m_out;
    std::optional<Stamp> m_held; ///< of the reference picture held back
    Stamp m_latestWhileHeld;     ///< the latest stamp handed on while it was held
    struct LastAdd
    {
        size_t pushed = 0;
        std::optional<Stamp> held; ///< what was held before it
        Stamp latestWhileHeld;
        bool valid = false;
    } m_last;
};
