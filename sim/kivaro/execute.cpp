#include "sim/kivaro/execute.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivaro {

namespace {

struct work_item {
    execute_function function;
    void* group;
    void* data;
    void* data2;
    uint32_t count;
    uint32_t stride;
};

enum slot_state : int { slot_free = 0, slot_posted = 1, slot_running = 2 };

struct worker_slot {
    work_item item;
    int state = slot_free;
    std::condition_variable posted; // this slot became posted, or the workers stop
};

// One lock guards the four slots; waiting on it blocks, so idle workers use no processor
// and no wake-up is lost between a check and a wait.
std::mutex slot_lock;
std::condition_variable slot_freed_signal; // a slot became free, or the workers stop
worker_slot slots[execute_workers];
std::thread workers[execute_workers];
bool workers_started = false;

std::atomic<bool> execution_running{false};

// Joins the workers when the program ends without closing the simulation, so no thread
// is left running while the statics it uses are destroyed.
struct worker_guard {
    ~worker_guard() { execute_close(); }
};
std::atomic<bool> execute_serial{false};
thread_local bool on_worker = false;

void wake_all_workers() {
    for (worker_slot& slot : slots) {
        slot.posted.notify_one();
    }
}

// Runs one item; returns -1 when one of its calls did.
int32_t run_item(const work_item& item) {
    if (item.stride == 0) {
        return item.function(item.group, item.data, item.data2) == -1 ? -1 : 0;
    }
    auto* element = static_cast<uint8_t*>(item.data);
    for (uint32_t k = 0; k < item.count; k++) {
        if (item.function(item.group, element + uint64_t{k} * item.stride, nullptr) == -1) {
            return -1;
        }
    }
    return 0;
}

void execute_thread(int w) {
    on_worker = true;
    std::unique_lock<std::mutex> guard(slot_lock);
    while (true) {
        slots[w].posted.wait(
            guard, [w] { return slots[w].state == slot_posted || !execution_running.load(); });
        if (slots[w].state != slot_posted) {
            return; // stopped with nothing posted here
        }
        if (!execution_running.load()) {
            return; // stopped: the poster takes the posted item back
        }
        slots[w].state = slot_running;
        work_item item = slots[w].item;
        guard.unlock();
        int32_t result = run_item(item);
        guard.lock();
        slots[w].state = slot_free;
        if (result == -1) {
            // A failing item stops the workers for good; later work runs on the poster.
            execution_running.store(false);
            wake_all_workers();
        }
        slot_freed_signal.notify_all();
    }
}

// With the lock held: waits for every running item to finish, then hands back the items
// still posted when the workers stopped, so that they run on the calling thread.
int take_back_posted(std::unique_lock<std::mutex>& guard, work_item* taken) {
    slot_freed_signal.wait(guard, [] {
        for (const worker_slot& slot : slots) {
            if (slot.state == slot_running) {
                return false;
            }
        }
        return true;
    });
    int n = 0;
    for (worker_slot& slot : slots) {
        if (slot.state == slot_posted) {
            taken[n++] = slot.item;
            slot.state = slot_free;
        }
    }
    return n;
}

void run_inline(const work_item* items, int n) {
    for (int i = 0; i < n; i++) {
        run_item(items[i]);
    }
}

} // namespace

void execute_init() {
    static worker_guard guard_at_exit;
    std::lock_guard<std::mutex> guard(slot_lock);
    if (workers_started) {
        return;
    }
    for (worker_slot& slot : slots) {
        slot.state = slot_free;
    }
    execution_running.store(true);
    for (int i = 0; i < execute_workers; i++) {
        workers[i] = std::thread(execute_thread, i);
    }
    workers_started = true;
}

void execute_close() {
    {
        std::lock_guard<std::mutex> guard(slot_lock);
        if (!workers_started) {
            return;
        }
        execution_running.store(false);
        wake_all_workers();
    }
    execute_wait();
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::lock_guard<std::mutex> guard(slot_lock);
    workers_started = false;
}

void execute_add(execute_function function, void* group, void* data, void* data2, uint32_t count,
                 uint32_t stride) {
    work_item item{function, group, data, data2, count, stride};
    // Work posted from a worker runs at once on it: waiting for a slot while holding
    // one could wait for ever.
    if (on_worker || execute_serial.load() || !execution_running.load()) {
        run_item(item);
        return;
    }
    std::unique_lock<std::mutex> guard(slot_lock);
    while (true) {
        if (!execution_running.load()) {
            work_item taken[execute_workers];
            int n = take_back_posted(guard, taken);
            guard.unlock();
            run_inline(taken, n);
            run_item(item);
            return;
        }
        for (worker_slot& slot : slots) {
            if (slot.state == slot_free) {
                slot.item = item;
                slot.state = slot_posted;
                slot.posted.notify_one();
                return;
            }
        }
        slot_freed_signal.wait(guard);
    }
}

uint32_t execute_batches(execute_function function, void* group, void* first, uint32_t count,
                         uint32_t batch, uint32_t stride) {
    auto* element = static_cast<uint8_t*>(first);
    uint32_t items = 0;
    for (uint32_t start = 0; start < count; start += batch) {
        uint32_t n = (count - start < batch) ? count - start : batch;
        execute_add(function, group, element + uint64_t{start} * stride, nullptr, n, stride);
        items++;
        if (n < batch) {
            break;
        }
    }
    return items;
}

void execute_wait() {
    if (on_worker) {
        return; // a worker's own posts already ran inline
    }
    std::unique_lock<std::mutex> guard(slot_lock);
    if (execution_running.load()) {
        slot_freed_signal.wait(guard, [] {
            if (!execution_running.load()) {
                return true;
            }
            for (const worker_slot& slot : slots) {
                if (slot.state != slot_free) {
                    return false;
                }
            }
            return true;
        });
    }
    work_item taken[execute_workers];
    int n = take_back_posted(guard, taken);
    guard.unlock();
    run_inline(taken, n);
}

void execute_set_serial(bool serial) {
    execute_serial.store(serial);
}

bool execute_running() {
    return execution_running.load();
}

bool execute_on_worker() {
    return on_worker;
}

} // namespace kivaro
