// The calling thread's point windows and their buffers.
#include "data/repository/thread_point_windows.h"

#include <memory>

namespace ZThreadPointWindows {

namespace {

// The buffers live apart from the table: only a window fill touches them, and their release at
// the thread's end closes the table.
struct Buffers {
    std::unique_ptr<ZDataValue[]> values[kWindows];
    ~Buffers()
    {
        for (ZThreadPointWindow& window : t_table.windows)
            window = ZThreadPointWindow{};
        t_table.closed = true;
    }
};

thread_local Buffers t_buffers;

} // namespace

ZThreadPointWindow* Claim(const void* owner, int column, quint64 serial)
{
    if (t_table.closed)
        return nullptr;
    ZThreadPointWindow* window = Find(owner, column);
    if (window && window->serial == serial)
        return window;
    if (!window) {
        window = &t_table.windows[t_table.hand];
        t_table.hand = (t_table.hand + 1) % kWindows;
    }
    ZDataValue* buffer = window->values;
    *window = ZThreadPointWindow{};
    window->owner = owner;
    window->serial = serial;
    window->column = column;
    window->values = buffer;
    // The buffer comes with the window's first claim, which is a read out of a run, so the run
    // that follows allocates nothing.
    window->Buffer();
    return window;
}

} // namespace ZThreadPointWindows

ZDataValue* ZThreadPointWindow::Buffer()
{
    if (!values) {
        using namespace ZThreadPointWindows;
        auto& buffer = t_buffers.values[this - t_table.windows];
        if (!buffer)
            buffer.reset(new ZDataValue[kLargestSpan]);
        values = buffer.get();
    }
    return values;
}
