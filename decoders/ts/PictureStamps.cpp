#include "decoders/ts/PictureStamps.h"

void PictureStamps::Push(Stamp stamp)
{
    m_out.push_back(stamp);
    if (m_out.size() > kLimit)
        m_out.pop_front();
}

void PictureStamps::Add(std::optional<int64_t> stamp, bool reference)
{
    m_last = {.pushed = 0, .held = m_held, .valid = true};
    if (!reference)
    {
        Push(stamp);
        m_last.pushed = 1;
        return;
    }
    if (m_held)
    {
        Push(*m_held);
        m_last.pushed = 1;
    }
    m_held = stamp;
}

void PictureStamps::Undo()
{
    if (!m_last.valid)
        return;
    for (; m_last.pushed > 0 && !m_out.empty(); --m_last.pushed)
        m_out.pop_back();
    m_held = m_last.held;
    m_last.valid = false;
}

void PictureStamps::EndSequence()
{
    if (m_held)
        Push(*m_held);
    m_held.reset();
    m_last.valid = false;
}

std::optional<int64_t> PictureStamps::Take()
{
    if (m_out.empty())
        return std::nullopt;
    const Stamp stamp = m_out.front();
    m_out.pop_front();
    return stamp;
}

void PictureStamps::Clear()
{
    m_out.clear();
    m_held.reset();
    m_last = {};
}
