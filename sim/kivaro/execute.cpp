#include "sim/kivaro/execute.h"

#include <algorithm>

#include "sim/kivaro/error.h"

#include <system_error>

namespace kivaro {

int execute_workers_allowed() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, execute_workers, execute_workers_most);
}

namespace {

enum slot_state : int { slot_free = 0, slot_posted = 1, slot_running = 2 };

// The executor whose worker this thread is, or none on any other thread.
thread_local executor* worker_of = nullptr;

void wake_all_workers(executor* e) {
    for (int i = 0; i < e->started; i++) {
        e->mailboxes[i].posted.notify_one();
    }
}

// Runs one item; a failing call ends the item's remaining elements.
void run_item(const executor::work_item& item) {
    if (item.stride == 0) {
        (void)item.function(item.group, item.data, item.data2);
        return;
    }
    auto* element = static_cast<uint8_t*>(item.data);
    for (uint32_t k = 0; k < item.count; k++) {
        if (item.function(item.group, element + uint64_t{k} * item.stride, nullptr) == -1) {
            return;
        }
    }
}

void execute_thread(executor* e, int w) {
    worker_of = e;
    executor::worker_slot& slot = e->mailboxes[w];
    std::unique_lock<std::mutex> guard(e->lock);
    while (true) {
        slot.posted.wait(guard, [&] { return slot.state == slot_posted || !e->running.load(); });
        if (slot.state != slot_posted) {
            return; // stopped with nothing posted here
        }
        slot.state = slot_running;
        executor::work_item item = slot.item;
        guard.unlock();
        run_item(item);
        guard.lock();
        slot.state = slot_free;
        e->outstanding--;
        e->freed.notify_all();
    }
}

// With the lock held, after the workers were told to stop: waits for the items they are
// running and hands back the items still posted, so that they run on the calling thread.
int take_back_posted(executor* e, std::unique_lock<std::mutex>& guard, executor::work_item* taken) {
    e->freed.wait(guard, [e] {
        for (int i = 0; i < e->started; i++) {
            if (e->mailboxes[i].state == slot_running) {
                return false;
            }
        }
        return true;
    });
    int n = 0;
    for (int i = 0; i < e->started; i++) {
        if (e->mailboxes[i].state == slot_posted) {
            taken[n++] = e->mailboxes[i].item;
            e->mailboxes[i].state = slot_free;
            e->outstanding--;
        }
    }
    return n;
}

void join_started(executor* e) {
    {
        std::lock_guard<std::mutex> guard(e->lock);
        e->running.store(false);
        wake_all_workers(e);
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
    e->mailboxes = std::make_unique<executor::worker_slot[]>(e->workers);
    e->threads = std::make_unique<std::thread[]>(e->workers);
    e->outstanding = 0;
    e->running.store(true);
    for (int i = 0; i < e->workers; i++) {
        try {
            if (e->start_check != nullptr) {
                e->start_check(i);
            }
            e->threads[i] = std::thread(execute_thread, e, i);
        } catch (const std::system_error&) {
            // Without every worker the passes run on the calling thread: the world is the
            // same, only slower.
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
    join_started(e);
    e->started = 0;
}

void execute_add(executor* e, execute_function function, void* group, void* data, void* data2,
                 uint32_t count, uint32_t stride) {
    executor::work_item item{function, group, data, data2, count, stride};
    // Work posted from one of the executor's workers runs at once on it: waiting for a
    // slot while holding one could wait for ever.
    if (e == nullptr || worker_of == e || e->serial.load() || !e->running.load()) {
        run_item(item);
        return;
    }
    std::unique_lock<std::mutex> guard(e->lock);
    while (true) {
        for (int i = 0; i < e->started; i++) {
            executor::worker_slot& slot = e->mailboxes[i];
            if (slot.state == slot_free) {
                slot.item = item;
                slot.state = slot_posted;
                e->outstanding++;
                slot.posted.notify_one();
                return;
            }
        }
        e->freed.wait(guard);
    }
}

uint32_t execute_batches(executor* e, execute_function function, void* group, void* first,
                         uint32_t count, uint32_t batch, uint32_t stride) {
    auto* element = static_cast<uint8_t*>(first);
    uint32_t items = 0;
    for (uint32_t start = 0; start < count; start += batch) {
        uint32_t n = (count - start < batch) ? count - start : batch;
        execute_add(e, function, group, element + uint64_t{start} * stride, nullptr, n, stride);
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
    std::unique_lock<std::mutex> guard(e->lock);
    e->freed.wait(guard, [e] { return e->outstanding == 0 || !e->running.load(); });
    executor::work_item taken[execute_workers_most];
    int n = take_back_posted(e, guard, taken);
    guard.unlock();
    for (int i = 0; i < n; i++) {
        run_item(taken[i]);
    }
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
