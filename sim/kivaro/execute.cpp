#include "sim/kivaro/execute.h"

#include "sim/kivaro/error.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace kivaro {

int execute_workers_allowed() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, execute_workers, execute_workers_most);
}

int execute_workers_auto() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, execute_workers_auto_most);
}

namespace {

enum slot_state : int { slot_free = 0, slot_posted = 1, slot_running = 2, slot_stop = 3 };

// The executor whose worker this thread is, or none on any other thread.
thread_local executor* worker_of = nullptr;

// How long a thread spins for the other side of a hand-over before it sleeps.  Between
// two passes of a cycle the calling thread runs the steps no worker can take (the being
// cycle, the clock and the weather), well over 100 µs, and a sleeping thread, above all
// in a virtual machine, takes tens of microseconds to wake: so the workers spin through
// those steps.  Where the workers and the calling thread do not each have a core of their
// own, a spinning worker would slow the very thread it waits for, so the budget is short.
// A paused world leaves its workers asleep after this.
constexpr auto spin_budget_own_cores = std::chrono::microseconds(500);
constexpr auto spin_budget_shared_cores = std::chrono::microseconds(30);

std::chrono::microseconds spin_budget_for(int workers) {
    auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > workers ? spin_budget_own_cores : spin_budget_shared_cores;
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `ready` or until the budget is spent; true when ready.
template <class condition> bool spin_until(std::chrono::microseconds budget, condition ready) {
    auto start = std::chrono::steady_clock::now();
    while (true) {
        for (int i = 0; i < 64; i++) {
            if (ready()) {
                return true;
            }
            spin_pause();
        }
        if (std::chrono::steady_clock::now() - start > budget) {
            return false;
        }
    }
}

// Runs one item; a failing call ends the item's remaining elements.
void run_item(const executor::work_item& item) {
    if (item.stride == 0) {
        (void)item.function(item.context, item.data, item.data2);
        return;
    }
    auto* element = static_cast<uint8_t*>(item.data);
    for (uint32_t k = 0; k < item.count; k++) {
        if (item.function(item.context, element + uint64_t{k} * item.stride, nullptr) == -1) {
            return;
        }
    }
}

// Runs the chunks of the shared elements until none is left.  Every thread's last claim
// lands past the end; in 64 bits those claims cannot wrap round to the first chunk.
void run_shared(executor::shared_work& shared) {
    const executor::work_item& item = shared.item;
    auto* first = static_cast<uint8_t*>(item.data);
    while (true) {
        uint64_t start = shared.next.fetch_add(shared.chunk, std::memory_order_relaxed);
        if (start >= item.count) {
            return;
        }
        uint64_t end = std::min<uint64_t>(item.count, start + shared.chunk);
        for (uint64_t k = start; k < end; k++) {
            if (item.function(item.context, first + k * item.stride, item.data2) == -1) {
                break;
            }
        }
    }
}

// The work item that sends a worker to the shared elements.
int32_t shared_item(void* e, void*, void*) {
    run_shared(static_cast<executor*>(e)->shared);
    return 0;
}

// Frees a slot whose item has been taken and counts the item as finished.  The slot is
// free before the count drops, so a poster woken by the count finds the slot free.
void finish_item(executor* e, executor::worker_slot& slot) {
    slot.state.store(slot_free, std::memory_order_release);
    e->outstanding.fetch_sub(1, std::memory_order_acq_rel);
    e->outstanding.notify_all();
}

// Waits until the slot's state is no longer free and returns it.
int wait_for_post(executor::worker_slot& slot, std::chrono::microseconds budget) {
    int state = slot.state.load(std::memory_order_acquire);
    if (state != slot_free) {
        return state;
    }
    spin_until(budget, [&] { return slot.state.load(std::memory_order_acquire) != slot_free; });
    state = slot.state.load(std::memory_order_acquire);
    while (state == slot_free) {
        slot.state.wait(slot_free, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
    }
    return state;
}

void execute_thread(executor* e, int w) {
    worker_of = e;
    executor::worker_slot& slot = e->mailboxes[w];
    while (true) {
        int state = wait_for_post(slot, e->spin);
        if (state == slot_stop) {
            return;
        }
        // The poster may take a posted item back to run it itself; whoever moves the
        // slot from posted runs the item.
        if (state != slot_posted ||
            !slot.state.compare_exchange_strong(state, slot_running, std::memory_order_acq_rel)) {
            continue;
        }
        executor::work_item item = slot.item;
        run_item(item);
        finish_item(e, slot);
    }
}

// Takes back an item no worker has started yet; true when one was taken.
bool take_back(executor* e, executor::worker_slot& slot, executor::work_item* item) {
    int posted = slot_posted;
    if (slot.state.load(std::memory_order_relaxed) != slot_posted ||
        !slot.state.compare_exchange_strong(posted, slot_running, std::memory_order_acq_rel)) {
        return false;
    }
    *item = slot.item;
    // Finished at once rather than after the run, so that work the item posts and waits
    // for does not wait for the item itself.
    finish_item(e, slot);
    return true;
}

// With every slot free, tells the workers to leave and joins them.
void join_started(executor* e) {
    for (int i = 0; i < e->started; i++) {
        e->mailboxes[i].state.store(slot_stop, std::memory_order_release);
        e->mailboxes[i].state.notify_one();
    }
    for (int i = 0; i < e->started; i++) {
        e->threads[i].join();
    }
}

} // namespace

executor::executor(int count) {
    execute_set_workers(this, count);
}

executor::~executor() {
    execute_close(this);
}

void execute_set_workers(executor* e, int count) {
    if (count < 1) {
        count = 1;
    }
    if (count > execute_workers_most) {
        count = execute_workers_most;
    }
    e->workers = count;
}

void execute_init(executor* e) {
    if (e->running.load() || e->started != 0) {
        return;
    }
    e->spin = spin_budget_for(e->workers);
    e->mailboxes = std::make_unique<executor::worker_slot[]>(e->workers);
    e->threads = std::make_unique<std::thread[]>(e->workers);
    e->outstanding = 0;
    e->running.store(true);
    for (int i = 0; i < e->workers; i++) {
        try {
            if (e->start_check != nullptr) {
                e->start_check(e->start_check_context, i);
            }
            e->threads[i] = std::thread(execute_thread, e, i);
        } catch (const std::system_error&) {
            // Without every worker the passes run on the calling thread: the world is the
            // same, only slower.
            e->running.store(false);
            join_started(e);
            e->started = 0;
            KIVARO_ERROR("Execution thread failed to allocate");
            return;
        }
        e->started = i + 1;
    }
}

void execute_close(executor* e) {
    if (e->started == 0) {
        e->running.store(false);
        return;
    }
    execute_wait(e);
    e->running.store(false);
    join_started(e);
    e->started = 0;
}

void execute_add(executor* e, execute_function function, void* context, void* data, void* data2,
                 uint32_t count, uint32_t stride) {
    executor::work_item item{function, context, data, data2, count, stride};
    // Work posted from one of the executor's workers runs at once on it: waiting for a
    // slot while holding one could wait for ever.
    if (e == nullptr || worker_of == e || e->serial.load() || !e->running.load()) {
        run_item(item);
        return;
    }
    while (true) {
        // Only this thread posts, and the workers only free slots, so the count cannot
        // drop past `seen` unnoticed: a slot freed before it was read is found below.
        uint32_t seen = e->outstanding.load(std::memory_order_acquire);
        for (int i = 0; i < e->started; i++) {
            executor::worker_slot& slot = e->mailboxes[i];
            if (slot.state.load(std::memory_order_acquire) == slot_free) {
                slot.item = item;
                e->outstanding.fetch_add(1, std::memory_order_relaxed);
                slot.state.store(slot_posted, std::memory_order_release);
                slot.state.notify_one();
                return;
            }
        }
        if (!spin_until(e->spin,
                        [&] { return e->outstanding.load(std::memory_order_acquire) != seen; })) {
            e->outstanding.wait(seen, std::memory_order_acquire);
        }
    }
}

uint32_t execute_batches(executor* e, execute_function function, void* context, void* first,
                         uint32_t count, uint32_t batch, uint32_t stride) {
    auto* element = static_cast<uint8_t*>(first);
    uint32_t items = 0;
    for (uint32_t start = 0; start < count; start += batch) {
        uint32_t n = (count - start < batch) ? count - start : batch;
        execute_add(e, function, context, element + uint64_t{start} * stride, nullptr, n, stride);
        items++;
        if (n < batch) {
            break;
        }
    }
    return items;
}

void execute_wait(executor* e) {
    if (e == nullptr || worker_of == e) {
        return; // a worker's own posts already ran inline
    }
    // An item still waiting for its worker, which may be asleep, runs here instead: the
    // poster would otherwise only wait.  The last posted are the least likely started.
    for (int i = e->started - 1; i >= 0; i--) {
        executor::work_item item;
        if (take_back(e, e->mailboxes[i], &item)) {
            run_item(item);
        }
    }
    while (true) {
        uint32_t left = e->outstanding.load(std::memory_order_acquire);
        if (left == 0) {
            return;
        }
        if (!spin_until(e->spin,
                        [e] { return e->outstanding.load(std::memory_order_acquire) == 0; })) {
            e->outstanding.wait(left, std::memory_order_acquire);
        }
    }
}

uint32_t execute_share(executor* e, execute_function function, void* context, void* first,
                       void* data2, uint32_t count, uint32_t stride, uint32_t chunk) {
    if (count == 0) {
        return 0;
    }
    chunk = chunk < 1 ? 1 : chunk;
    // The caller takes a chunk itself, so only the others need a worker.
    uint32_t chunks = (count - 1) / chunk + 1;
    // A pass shared from an element the calling thread runs of another shared pass runs
    // on the calling thread alone: the workers are still reading the record.
    bool inline_only =
        e == nullptr || worker_of == e || e->sharing || e->serial.load() || !e->running.load();
    uint32_t helpers = inline_only ? 0 : std::min<uint32_t>(chunks - 1, e->started);
    executor::shared_work local;
    executor::shared_work& shared = helpers == 0 ? local : e->shared;
    // Every worker sent to the last shared elements has finished (`execute_wait` below),
    // so the record is free to fill again.
    shared.item = executor::work_item{function, context, first, data2, count, stride};
    shared.chunk = chunk;
    shared.next.store(0, std::memory_order_relaxed);
    if (helpers == 0) {
        run_shared(shared);
        return 0;
    }
    e->sharing = true;
    for (uint32_t i = 0; i < helpers; i++) {
        execute_add(e, shared_item, e, nullptr, nullptr, 1, 0);
    }
    run_shared(shared);
    execute_wait(e);
    e->sharing = false;
    return helpers;
}

void execute_set_serial(executor* e, bool serial) {
    e->serial.store(serial);
}

bool execute_running(const executor* e) {
    return e != nullptr && e->running.load();
}

bool execute_on_worker() {
    return worker_of != nullptr;
}

} // namespace kivaro
