// A library that uses tarn's process-wide services, so that a test can unload it and see what ran at unload.

#include "tarn/exception"
#include "tarn/memory/mem_allocator"
#include "tarn/utils/at_exit"
#include "tarn/utils/critical_section"
#include "tarn/utils/singleton"

#include <string>

namespace
{

std::string* g_log = nullptr;

void Note(const std::string& text)
{
    if (!g_log->empty())
        *g_log += ' ';
    *g_log += text;
}

void First()
{
    // Runs after the singleton's teardown, since it was added before the singleton was made.
    try
    {
        tarn::singleton<tarn::critical_section>::instance();
        Note("a:alive");
    }
    catch (const tarn::dead_reference_error& error)
    {
        Note(std::string{"a:"} + error.what() + "@" + std::to_string(error.line()));
    }
}

void Second()
{
    Note("b");
}

void Third()
{
    Note("c");
}

} // namespace

/// `log` must outlive the library.
extern "C" void ProbeStart(std::string* log)
{
    g_log = log;
    tarn::at_exit_list::add(&First);
    tarn::default_allocator::instance();
    tarn::at_exit_list::add(&Second);
    tarn::at_exit_list::add(&Third);
}
