#include "tests/support/LibraryDouble.h"

#include "tests/support/Host.h"

#include <sstream>

namespace test
{

Calls Join(std::initializer_list<Calls> lists)
{
    Calls joined;
    for (const Calls& list : lists)
        joined.insert(joined.end(), list.begin(), list.end());
    return joined;
}

LibraryDouble::LibraryDouble(const std::string& dll) : m_library{Load(dll)}
{
    Reset();
}

void LibraryDouble::Reset()
{
    Export<void (*)()>("DoubleReset")();
    m_taken = 0;
}

LibraryDouble::~LibraryDouble()
{
    Join();
}

Calls LibraryDouble::TakeCalls()
{
    const auto calls = Export<int32_t (*)(char*, int32_t)>("DoubleCalls");
    std::string text(calls(nullptr, 0) + 1, '\0');
    text.resize(calls(text.data(), static_cast<int32_t>(text.size())));

    Calls lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    Calls recent{lines.begin() + std::min(m_taken, lines.size()), lines.end()};
    m_taken = lines.size();
    return recent;
}

void LibraryDouble::Set(const std::string& key, int64_t value) const
{
    Export<void (*)(const char*, int64_t)>("DoubleSet")(key.c_str(), value);
}

void LibraryDouble::Join() const
{
    Export<void (*)()>("DoubleJoin")();
}

} // namespace test
