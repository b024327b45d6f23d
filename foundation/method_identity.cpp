// The numbers of the classes that declare subscribed or bound member functions.
#include "foundation/method_identity.h"

#include <atomic>

std::uint32_t ZNextMethodClassNumber()
{
    static std::atomic<std::uint32_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
