// The workers that run the batched per-ape passes and the terrain-view columns.
//
// An executor owns a fixed number of workers (four unless its world chooses otherwise),
// each with one mailbox slot; the posting thread drops a work item into the first free
// slot and waits when every slot is busy.  Work posted from inside one of the executor's
// own workers runs at once on that worker.  When the workers are not running (before the
// start, after a close, or when a worker could not be started) posted work runs on the
// calling thread, so no work is ever dropped.  An item whose function fails ends only its
// own remaining elements; the workers go on.
//
// One thread posts to an executor at a time: the thread that runs its world's cycle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace kivaro {

constexpr int execute_workers = 4;       // the default
constexpr int execute_workers_most = 64; // a sanity bound for the worker count

// The most workers a user may ask for on this machine: one per core, but never fewer than
// the default (which runs on any machine), and within the sanity bound.
int execute_workers_allowed();

// What the programs run with unless told otherwise ("--workers auto"): one worker for
// every core but the one the calling thread works on, at least one and at most
// `execute_workers_auto_most`, past which more threads no longer shorten a cycle of a
// full island on the machines measured (bench_cycle's BM_sim_cycle_scaling).
constexpr int execute_workers_auto_most = 8;
int execute_workers_auto();

// Called with (context, element, second pointer): the context is whatever the poster
// handed over with the work, the same for every element.  -1 stops the item's remaining
// elements.
using execute_function = int32_t (*)(void* context, void* data, void* data2);

// Called before each worker thread is started, with the context it was installed with
// and the worker's index; it may throw std::system_error, as a thread that cannot start
// does (a test seam).
using execute_start_check = void (*)(void* context, int worker);

struct executor {
    struct work_item {
        execute_function function;
        void* context;
        void* data;
        void* data2;
        uint32_t count;
        uint32_t stride;
    };
    // A line of its own, so that a worker watching its slot does not share it with the
    // poster writing the next slot.
    struct alignas(64) worker_slot {
        work_item item{};
        std::atomic<int> state{0}; // 0 free, 1 posted, 2 running, 3 stop
    };

    explicit executor(int workers = execute_workers);
    ~executor(); // joins the workers
    executor(const executor&) = delete;
    executor& operator=(const executor&) = delete;

    int workers; // workers started by `execute_init`
    execute_start_check start_check = nullptr;
    void* start_check_context = nullptr; // handed back to `start_check`
    std::atomic<bool> serial{false}; // run every item on the poster instead

    // The hand-over is lock-free: the poster publishes an item by its slot's state, a
    // worker publishes the end of one by `outstanding`.  Each side spins up to `spin` for
    // the other, since passes follow each other closely, and then sleeps in an atomic
    // wait, so idle workers use no processor and no wake-up is lost.
    std::unique_ptr<worker_slot[]> mailboxes;
    std::unique_ptr<std::thread[]> threads;

    // The elements that `execute_share` hands out: whoever is free takes the next chunk.
    struct shared_work {
        work_item item{};
        uint32_t chunk = 1;
        alignas(64) std::atomic<uint64_t> next{0};
    };
    shared_work shared;
    bool sharing = false;              // the calling thread is in a pass shared with the workers
    int started = 0;                   // threads running
    std::chrono::microseconds spin{0}; // set by `execute_init`
    alignas(64) std::atomic<uint32_t> outstanding{0}; // items posted and not yet finished
    std::atomic<bool> running{false};
};

// --- lifecycle ---

// Starts the executor's workers; does nothing while they run.  A worker that cannot be
// started is reported ("Execution thread failed to allocate") and the work then runs on
// the calling thread.  Starting again after `execute_close` is allowed.
void execute_init(executor* e);
// Stops and joins the workers; work posted afterwards runs on the calling thread.
void execute_close(executor* e);
// Changes the worker count; takes effect at the next `execute_init`.
void execute_set_workers(executor* e, int workers);

// --- posting ---

// With stride 0 calls `function(context, data, data2)` once; otherwise calls it for
// `count` elements `stride` bytes apart, stopping at the first -1.  With no executor the
// call runs on the calling thread.
void execute_add(executor* e, execute_function function, void* context, void* data, void* data2,
                 uint32_t count, uint32_t stride);
// Cuts `count` elements from `first` into batches of `batch` and posts each batch;
// returns the number of items posted.
uint32_t execute_batches(executor* e, execute_function function, void* context, void* first,
                         uint32_t count, uint32_t batch, uint32_t stride);
// Returns when every item the caller posted to `e` has finished.
void execute_wait(executor* e);
// Calls `function(context, element, data2)` for `count` elements `stride` bytes apart from
// `first`, shared among the workers and the calling thread: each takes the next `chunk`
// elements in array order whenever it is free, so a slow element holds up only its own
// thread, and the caller works rather than waits.  A -1 ends the rest of its chunk.  A
// pass shared from an element of another that the calling thread runs, runs on the
// calling thread alone.
// Returns when every element is done, with the number of items posted to the workers (0
// when everything ran on the calling thread).
uint32_t execute_share(executor* e, execute_function function, void* context, void* first,
                       void* data2, uint32_t count, uint32_t stride, uint32_t chunk);

// --- settings and state ---

// Runs every posted item on the calling thread instead (for checking that a world does
// not depend on the workers).  Only changed between passes.
void execute_set_serial(executor* e, bool serial);
// True while the executor's workers are running.
bool execute_running(const executor* e);
// True on a worker thread of any executor.
bool execute_on_worker();

} // namespace kivaro
