// The four workers that run the batched per-ape passes and the terrain-view columns.
//
// Each worker owns one mailbox slot; the posting thread drops a work item into the first
// free slot and waits when all four are busy.  Work posted from inside a worker runs at
// once on that worker.  When the workers are not running (before the first start, after
// a stop) posted work runs on the calling thread, so no work is ever dropped.
#pragma once

#include <cstdint>

namespace kivaro {

constexpr int execute_workers = 4;

// Called with (group, element, second pointer); -1 stops the item's remaining elements.
using execute_function = int32_t (*)(void* group, void* data, void* data2);

// --- lifecycle ---

// Starts the four workers (once; later calls do nothing).
void execute_init();
// Stops and joins the workers; work posted afterwards runs on the calling thread.
void execute_close();

// --- posting ---

// With stride 0 calls `function(group, data, data2)` once; otherwise calls it for
// `count` elements `stride` bytes apart, stopping at the first -1.
void execute_add(execute_function function, void* group, void* data, void* data2, uint32_t count,
                 uint32_t stride);
// Cuts `count` elements from `first` into batches of `batch` and posts each batch;
// returns the number of items posted.
uint32_t execute_batches(execute_function function, void* group, void* first, uint32_t count,
                         uint32_t batch, uint32_t stride);
// Returns when no posted item is waiting or running.
void execute_wait();

// --- settings ---

// Runs every posted item on the calling thread instead (for checking that a world does
// not depend on the workers).  Only changed between passes.
void execute_set_serial(bool serial);
// True while execution on the workers is running.
bool execute_running();
// True on one of the four worker threads.
bool execute_on_worker();

} // namespace kivaro
