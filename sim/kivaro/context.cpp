#include "sim/kivaro/context.h"

#include <atomic>

namespace kivaro {

namespace {

// The one pointer through which calls without a world reach the running one.
std::atomic<const kivaro_context*> current{nullptr};

} // namespace

const kivaro_context* context_current() {
    return current.load(std::memory_order_acquire);
}

void context_make_current(const kivaro_context* context) {
    current.store(context, std::memory_order_release);
}

} // namespace kivaro
