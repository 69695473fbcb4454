#include "tarn/utils/at_exit"

#include "tarn/utils/critical_section"
#include "tarn/utils/once"

#include <atomic>
#include <cstdlib>

namespace tarn
{
namespace
{

class entry
{
public:
    virtual ~entry() = default;
    virtual void run() = 0;

    entry* next = nullptr;
};

class function_entry : public entry
{
public:
    explicit function_entry(void (*function)()) : m_function{function} {}
    void run() override { m_function(); }

private:
    void (*m_function)();
};

struct list
{
    critical_section lock;
    entry* head = nullptr; ///< guarded by lock
};

std::atomic<list*> g_list{nullptr};
volatile int32_t g_list_once = 0;

void run_and_destroy()
{
    list* const current = g_list.load();
    {
        const scoped_lock hold{current->lock};
        while (entry* const head = current->head)
        {
            head->run();
            current->head = head->next;
            delete head;
        }
    }
    delete current;
    g_list.store(nullptr);
}

void create()
{
    g_list.store(new list);
    std::atexit(&run_and_destroy);
}

} // namespace

void at_exit_list::add(void (*function)())
{
    if (!g_list.load(std::memory_order_acquire))
        call_once(&create, &g_list_once);
    list* const current = g_list.load(std::memory_order_acquire);
    // Once the list has run, the module is unloading: nothing is left to run what comes late.
    if (!current)
        return;
    auto* const added = new function_entry{function};
    const scoped_lock hold{current->lock};
    added->next = current->head;
    current->head = added;
}

} // namespace tarn
