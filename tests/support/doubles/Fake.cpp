#include "tests/support/doubles/Fake.h"

#include <cstring>
#include <iomanip>

namespace fake
{

Double& Double::Get()
{
    static Double instance;
    return instance;
}

void Double::Put(std::ostream& out, const Bytes& bytes)
{
    out << std::hex << std::setfill('0');
    for (size_t index = 0; index < bytes.size; ++index)
        out << std::setw(2) << +static_cast<const uint8_t*>(bytes.data)[index];
    out << std::dec << std::setfill(' ');
}

void Double::Append(std::string call)
{
    const std::lock_guard lock{m_lock};
    m_calls.push_back(std::move(call));
}

int64_t Double::Setting(const std::string& key, int64_t fallback) const
{
    const std::lock_guard lock{m_lock};
    const auto found = m_settings.find(key);
    return found == m_settings.end() ? fallback : found->second;
}

void Double::CleanUp(const char* function)
{
    Record(function);
    SetInitialised(false);
}

bool Double::Initialised() const
{
    const std::lock_guard lock{m_lock};
    return m_initialised;
}

void Double::SetInitialised(bool initialised)
{
    const std::lock_guard lock{m_lock};
    m_initialised = initialised;
}

void Double::Spawn(std::function<void()> task, bool wait)
{
    auto thread = std::make_unique<win::Thread>();
    if (!thread->Start(std::move(task)))
        return;
    if (wait)
    {
        thread->Join();
        return;
    }
    const std::lock_guard lock{m_threadLock};
    m_threads.push_back(std::move(thread));
}

void Double::Join()
{
    std::vector<std::unique_ptr<win::Thread>> threads;
    {
        const std::lock_guard lock{m_threadLock};
        for (auto& thread : m_threads)
        {
            if (!thread->IsCurrent())
                threads.push_back(std::move(thread));
        }
        std::erase(m_threads, nullptr);
    }
    threads.clear(); // joins
}

void Double::Reset()
{
    Join();
    const std::lock_guard lock{m_lock};
    m_calls.clear();
    m_settings.clear();
}

void Double::Set(const std::string& key, int64_t value)
{
    const std::lock_guard lock{m_lock};
    m_settings[key] = value;
}

std::string Double::Calls() const
{
    const std::lock_guard lock{m_lock};
    std::string joined;
    for (const std::string& call : m_calls)
        joined += call + '\n';
    return joined;
}

} // namespace fake

void DoubleReset()
{
    fake::Double::Get().Reset();
}

void DoubleSet(const char* key, int64_t value)
{
    fake::Double::Get().Set(key, value);
}

int32_t DoubleCalls(char* buffer, int32_t size)
{
    const std::string calls = fake::Double::Get().Calls();
    if (buffer && size > 0)
        buffer[calls.copy(buffer, size - 1)] = '\0';
    return static_cast<int32_t>(calls.size());
}

void DoubleJoin()
{
    fake::Double::Get().Join();
}
