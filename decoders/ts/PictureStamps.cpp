/*
 * Keeps a queue of stamps in the order in which pictures leave the decoder. Add queues the stamp
 * of a non-reference picture at once but holds that of a reference until the next reference or
 * EndSequence, and Take removes the front. Undo restores the state that the last Add saved, so it
 * goes back one step only.
 */
#include "decoders/ts/PictureStamps.h"

void PictureStamps::Push(Out out)
{
    m_out.push_back(out);
    if (m_out.size() > kLimit)
        m_out.pop_front();
}

void PictureStamps::Add(std::optional<int64_t> stamp, bool reference)
{
    m_last = {.pushed = 0, .held = m_held, .latestWhileHeld = m_latestWhileHeld, .valid = true};
    if (!reference)
    {
        Push({stamp});
        m_last.pushed = 1;
        if (stamp && (!m_latestWhileHeld || *stamp > *m_latestWhileHeld))
            m_latestWhileHeld = stamp;
        return;
    }
    if (m_held)
    {
        const Stamp held = *m_held;
        // Late when a higher stamp was queued during the hold: a held 300 with a 400 queued since
        // is late.
        Push({held, held && m_latestWhileHeld && *held < *m_latestWhileHeld});
        m_last.pushed = 1;
    }
    m_held = stamp;
    m_latestWhileHeld.reset();
}

void PictureStamps::Undo()
{
    if (!m_last.valid)
        return;
    // Stops at an empty queue, as Take may already have removed the entry.
    for (; m_last.pushed > 0 && !m_out.empty(); --m_last.pushed)
        m_out.pop_back();
    m_held = m_last.held;
    m_latestWhileHeld = m_last.latestWhileHeld;
    m_last.valid = false;
}

void PictureStamps::EndSequence()
{
    if (m_held)
        Push({*m_held, *m_held && m_latestWhileHeld && **m_held < *m_latestWhileHeld});
    m_held.reset();
    m_latestWhileHeld.reset();
    m_last.valid = false;
}

PictureStamps::Out PictureStamps::Take()
{
    if (m_out.empty())
        return {};
    const Out out = m_out.front();
    m_out.pop_front();
    return out;
}

void PictureStamps::Clear()
{
    m_out.clear();
    m_held.reset();
    m_latestWhileHeld.reset();
    m_last = {};
}
