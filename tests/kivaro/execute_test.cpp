#include "sim/kivaro/execute.h"

#include "test_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

struct element {
    int32_t value;
    int32_t result; // what the work function returns for this element
    int32_t calls;
};

int32_t count_element(void* group, void* data, void* data2) {
    auto* counter = static_cast<std::atomic<int>*>(group);
    auto* e = static_cast<element*>(data);
    (void)data2;
    e->calls++;
    counter->fetch_add(1);
    return e->result;
}

// Counts the call like `count_element` and marks in `value` that the second pointer came
// with it.
int32_t count_second(void* group, void* data, void* data2) {
    static_cast<element*>(data)->value = data2 == group ? 1 : 0;
    return count_element(group, data, data2);
}

// Twelve elements, each noting the thread that ran it.  Each takes a little while, so
// the caller is still at work when the workers wake; the first also holds its thread
// until another thread has run an element (or ten seconds have passed), so that a slow
// wake-up on a loaded machine cannot leave every element to one thread.
struct thread_notes {
    std::atomic<std::thread::id> ran_on[12];
};

int32_t note_thread(void* group, void* data, void*) {
    auto* notes = static_cast<thread_notes*>(group);
    auto* mine = static_cast<std::atomic<std::thread::id>*>(data);
    std::thread::id self = std::this_thread::get_id();
    mine->store(self);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (mine != &notes->ran_on[0]) {
        return 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& other : notes->ran_on) {
            std::thread::id id = other.load();
            if (id != std::thread::id{} && id != self) {
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

struct single_call {
    void* data;
    void* data2;
    int calls;
};

int32_t record_single(void* group, void* data, void* data2) {
    auto* call = static_cast<single_call*>(group);
    call->data = data;
    call->data2 = data2;
    call->calls++;
    return 0;
}

// Items that each hold a worker until the test lets them all go.
struct held_items {
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
};

int32_t hold_until_released(void* context, void*, void*) {
    held_items* held = static_cast<held_items*>(context);
    held->started.fetch_add(1);
    while (!held->release.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

struct nested_call {
    executor* e;
    std::atomic<int> counter{0};
    element nested{0, 0, 0};
    bool ran_on_worker = false;
    std::atomic<bool> done{false};
};

int32_t nested_post(void* group, void*, void*) {
    auto* call = static_cast<nested_call*>(group);
    // A post from a worker runs at once on that worker.
    execute_add(call->e, count_element, &call->counter, &call->nested, nullptr, 1, sizeof(element));
    call->ran_on_worker = execute_on_worker() && call->counter.load() >= 1;
    call->done.store(true);
    return 0;
}

// Posts `nested_post` and lets a worker take it: the poster runs an item itself only once
// it waits, so the item is left to the workers until it is done.
void post_nested_to_a_worker(executor* e, nested_call* call) {
    call->e = e;
    execute_add(e, nested_post, call, nullptr, nullptr, 1, 0);
    while (!call->done.load()) {
        std::this_thread::yield();
    }
    execute_wait(e);
}

int32_t sleep_and_mark(void*, void* data, void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<std::atomic<int>*>(data)->store(1);
    return 0;
}

// Processor time a thread has used so far.
std::chrono::nanoseconds thread_cpu_time(std::thread& thread) {
    clockid_t clock;
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &now) != 0) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The workers the check was asked about, in order; the third cannot start.
void thread_cannot_start(void* context, int worker) {
    static_cast<std::vector<int>*>(context)->push_back(worker);
    if (worker == 2) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

// Each test has its own four workers.
class Executor : public ::testing::Test {
  protected:
    void SetUp() override { execute_init(&e); }
    executor e;
};

TEST_F(Executor, BatchesCoverEveryElementOnce) {
    std::vector<element> elements(33, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, elements.data(), 33, 32, sizeof(element));
    execute_wait(&e);
    EXPECT_EQ(counter.load(), 33);
    for (const element& e : elements) {
        EXPECT_EQ(e.calls, 1);
    }
}

TEST_F(Executor, NoElementsPostNothing) {
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, nullptr, 0, 32, sizeof(element));
    execute_wait(&e);
    EXPECT_EQ(counter.load(), 0);
}

TEST_F(Executor, StrideZeroIsOneCallWithBothPointers) {
    single_call call{nullptr, nullptr, 0};
    int a = 0;
    int b = 0;
    execute_add(&e, record_single, &call, &a, &b, 99, 0);
    execute_wait(&e);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.data, &a);
    EXPECT_EQ(call.data2, &b);
}

TEST_F(Executor, FifthItemWaitsForAFreeSlot) {
    ASSERT_TRUE(execute_running(&e));
    held_items held;
    for (int i = 0; i < 4; i++) {
        execute_add(&e, hold_until_released, &held, nullptr, nullptr, 1, 0);
    }
    std::atomic<bool> fifth_posted{false};
    std::thread poster([&] {
        execute_add(&e, hold_until_released, &held, nullptr, nullptr, 1, 0);
        fifth_posted = true;
    });
    while (held.started.load() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fifth_posted.load());
    held.release = true;
    poster.join();
    execute_wait(&e);
    EXPECT_EQ(held.started.load(), 5);
}

TEST_F(Executor, PostFromAWorkerRunsThere) {
    nested_call call;
    post_nested_to_a_worker(&e, &call);
    EXPECT_TRUE(call.ran_on_worker);
    EXPECT_EQ(call.nested.calls, 1);
}

// Longer than the poster spins: the wait has to sleep and be woken by the last item.
TEST_F(Executor, WaitReturnsOnlyOnceSlowItemsHaveFinished) {
    std::atomic<int> marks[4] = {0, 0, 0, 0};
    for (std::atomic<int>& mark : marks) {
        execute_add(&e, sleep_and_mark, nullptr, &mark, nullptr, 1, 0);
    }
    execute_wait(&e);
    for (std::atomic<int>& mark : marks) {
        EXPECT_EQ(mark.load(), 1);
    }
}

// Many short passes, so that workers taking items and the waiting poster taking back the
// ones not yet started meet often: no item may run twice or be lost.
TEST(ExecutorWorkers, ShortPassesRunEveryElementOnce) {
    for (int workers : {1, 4, 8}) {
        executor e(workers);
        execute_init(&e);
        std::vector<element> elements(24, element{0, 0, 0});
        std::atomic<int> counter{0};
        for (int pass = 0; pass < 2000; pass++) {
            execute_batches(&e, count_element, &counter, elements.data(), 24, 3, sizeof(element));
            execute_wait(&e);
            ASSERT_EQ(counter.load(), 24 * (pass + 1)) << workers << " workers, pass " << pass;
        }
        for (const element& x : elements) {
            EXPECT_EQ(x.calls, 2000) << workers;
        }
    }
}

// A paused world posts nothing: its workers must sleep rather than spin, and still wake
// for the next pass.
TEST_F(Executor, IdleWorkersSleepAndWakeForTheNextPass) {
    std::vector<element> elements(8, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, elements.data(), 8, 2, sizeof(element));
    execute_wait(&e);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::chrono::nanoseconds before[execute_workers];
    for (int i = 0; i < e.started; i++) {
        before[i] = thread_cpu_time(e.threads[i]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < e.started; i++) {
        EXPECT_LT(thread_cpu_time(e.threads[i]) - before[i], std::chrono::milliseconds(10))
            << "worker " << i;
    }
    execute_batches(&e, count_element, &counter, elements.data(), 8, 2, sizeof(element));
    execute_wait(&e);
    EXPECT_EQ(counter.load(), 16);
}

TEST_F(Executor, SerialRunsOnTheCaller) {
    execute_set_serial(&e, true);
    std::vector<element> elements(5, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, elements.data(), 5, 2, sizeof(element));
    // Already done before any wait.
    EXPECT_EQ(counter.load(), 5);
    execute_set_serial(&e, false);
}

TEST_F(Executor, FailingItemStopsOnlyItsOwnElements) {
    std::vector<element> elements(4, element{0, 0, 0});
    elements[0].result = -1;
    std::atomic<int> counter{0};
    execute_add(&e, count_element, &counter, elements.data(), nullptr, 4, sizeof(element));
    execute_wait(&e);
    EXPECT_EQ(elements[0].calls, 1);
    EXPECT_EQ(elements[1].calls, 0);
    // The workers go on: later work still runs on them.
    EXPECT_TRUE(execute_running(&e));
    std::vector<element> later(40, element{0, 0, 0});
    std::atomic<int> later_counter{0};
    execute_batches(&e, count_element, &later_counter, later.data(), 40, 16, sizeof(element));
    execute_wait(&e);
    EXPECT_EQ(later_counter.load(), 40);
}

TEST_F(Executor, AfterACloseWorkRunsOnTheCallerAndTheWorkersCanStartAgain) {
    execute_close(&e);
    EXPECT_FALSE(execute_running(&e));
    std::vector<element> elements(40, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, elements.data(), 40, 16, sizeof(element));
    EXPECT_EQ(counter.load(), 40); // done before any wait
    execute_init(&e);
    EXPECT_TRUE(execute_running(&e));
    nested_call call;
    post_nested_to_a_worker(&e, &call);
    EXPECT_TRUE(call.ran_on_worker);
}

// The programs' default leaves the calling thread a core of its own, keeps one worker
// on a single core, and stops where more threads no longer pay.
TEST(ExecutorWorkers, TheAutomaticCountIsTheCoresLessOneFromOneToEight) {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    int workers = execute_workers_auto();
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, execute_workers_auto_most);
    EXPECT_EQ(execute_workers_auto_most, 8);
    EXPECT_EQ(workers, cores <= 1 ? 1 : std::min(cores - 1, 8)) << cores << " cores";
    EXPECT_LE(workers, execute_workers_allowed());
}

TEST(ExecutorWorkers, EveryCountCoversEveryElementOnce) {
    for (int workers : {1, 2, 3, 8}) {
        executor e(workers);
        execute_init(&e);
        EXPECT_EQ(e.started, workers);
        std::vector<element> elements(101, element{0, 0, 0});
        std::atomic<int> counter{0};
        EXPECT_EQ(
            execute_batches(&e, count_element, &counter, elements.data(), 101, 7, sizeof(element)),
            15u);
        execute_wait(&e);
        EXPECT_EQ(counter.load(), 101) << workers;
        for (const element& x : elements) {
            ASSERT_EQ(x.calls, 1) << workers;
        }
    }
}

// Shared elements: every one once, each call with the second pointer, and a helper
// posted for every chunk beyond the caller's own, up to the number of workers.
TEST(ExecutorWorkers, SharedElementsRunOnceEachWithTheSecondPointer) {
    const struct {
        int workers;
        uint32_t count;
        uint32_t chunk;
        uint32_t helpers;
    } cases[] = {{4, 33, 1, 4}, {4, 33, 8, 4},  {4, 33, 16, 2}, {4, 33, 33, 0}, {4, 33, 0, 4},
                 {1, 10, 2, 1}, {8, 101, 7, 8}, {4, 1, 4, 0},   {4, 0, 4, 0}};
    for (const auto& c : cases) {
        executor e(c.workers);
        execute_init(&e);
        std::vector<element> elements(c.count + 1, element{0, 0, 0});
        std::atomic<int> counter{0};
        EXPECT_EQ(execute_share(&e, count_second, &counter, elements.data(), &counter, c.count,
                                sizeof(element), c.chunk),
                  c.helpers)
            << c.workers << " workers, " << c.count << " elements, chunk " << c.chunk;
        EXPECT_EQ(counter.load(), static_cast<int>(c.count));
        for (uint32_t k = 0; k < c.count; k++) {
            ASSERT_EQ(elements[k].calls, 1) << "element " << k << ", chunk " << c.chunk;
            ASSERT_EQ(elements[k].value, 1) << "element " << k << " without the second pointer";
        }
        EXPECT_EQ(elements[c.count].calls, 0);
    }
}

// A failing element ends the rest of its own chunk; the other chunks still run.  On the
// caller alone (serial) the same holds and nothing is posted.
TEST(ExecutorWorkers, AFailingSharedElementEndsOnlyItsChunk) {
    for (bool serial : {false, true}) {
        executor e;
        execute_init(&e);
        execute_set_serial(&e, serial);
        std::vector<element> elements(10, element{0, 0, 0});
        elements[5].result = -1;
        std::atomic<int> counter{0};
        uint32_t helpers = execute_share(&e, count_second, &counter, elements.data(), &counter, 10,
                                         sizeof(element), 4);
        EXPECT_EQ(helpers, serial ? 0u : 2u);
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(elements[k].calls, k == 6 || k == 7 ? 0 : 1) << "element " << k;
        }
    }
}

// Slow elements spread over the threads, and the caller works on them too.
TEST(ExecutorWorkers, SharedElementsSpreadOverTheCallerAndTheWorkers) {
    executor e;
    execute_init(&e);
    thread_notes notes;
    execute_share(&e, note_thread, &notes, notes.ran_on, nullptr, 12,
                  sizeof(std::atomic<std::thread::id>), 1);
    std::vector<std::thread::id> threads;
    for (const auto& note : notes.ran_on) {
        std::thread::id id = note.load();
        if (std::find(threads.begin(), threads.end(), id) == threads.end()) {
            threads.push_back(id);
        }
    }
    EXPECT_GE(threads.size(), 2u);
    EXPECT_NE(std::find(threads.begin(), threads.end(), std::this_thread::get_id()), threads.end());
}

// Counts near the top of the 32-bit range: each chunk is handed out once and the pass
// ends.  Every call ends its chunk at once, so a chunk costs one call; a chunk handed out
// again throws, since a pass that wraps its count would otherwise not end.
int32_t end_chunk_at_once(void* group, void*, void*) {
    auto* calls = static_cast<uint32_t*>(group);
    if (++*calls > 8) {
        throw std::runtime_error("a chunk was handed out again");
    }
    return -1;
}

TEST(ExecutorWorkers, SharedCountsNearTheTopOfTheRangeHandOutEachChunkOnce) {
    const struct {
        uint32_t count;
        uint32_t chunk;
        uint32_t chunks;
    } cases[] = {{UINT32_MAX, 1u << 30, 4},
                 {UINT32_MAX, (1u << 31) + 1, 2},
                 {UINT32_MAX - 1, 1u << 31, 2},
                 {(3u << 30) + 1, 1u << 30, 4},
                 {UINT32_MAX, UINT32_MAX, 1}};
    for (const auto& c : cases) {
        uint32_t calls = 0;
        char only = 0;
        EXPECT_NO_THROW(
            execute_share(nullptr, end_chunk_at_once, &calls, &only, nullptr, c.count, 0, c.chunk))
            << c.count << " elements, chunk " << c.chunk;
        EXPECT_EQ(calls, c.chunks) << c.count << " elements, chunk " << c.chunk;
    }
}

// An element run on the calling thread shares a pass of its own on the same executor, as
// a posted item run by the poster may post: the inner pass must not take over the record
// the workers are still reading for the outer one.
struct share_within_share {
    executor* e;
    std::thread::id caller;
    std::atomic<bool> nested{false};
    std::atomic<int> inner_counter{0};
    std::vector<element> inner = std::vector<element>(40, element{0, 0, 0});
    std::vector<std::atomic<int>> outer = std::vector<std::atomic<int>>(200);
};

int32_t share_from_the_caller(void* group, void* data, void*) {
    auto* s = static_cast<share_within_share*>(group);
    auto* calls = static_cast<std::atomic<int>*>(data);
    calls->fetch_add(1);
    if (std::this_thread::get_id() == s->caller && !s->nested.exchange(true)) {
        execute_share(s->e, count_element, &s->inner_counter, s->inner.data(), nullptr,
                      static_cast<uint32_t>(s->inner.size()), sizeof(element), 1);
    }
    // Slow enough that the outer pass has elements left once the inner one is over.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 0;
}

TEST(ExecutorWorkers, ASharedPassWithinASharedPassRunsEachElementOnce) {
    executor e;
    execute_init(&e);
    share_within_share s;
    s.e = &e;
    s.caller = std::this_thread::get_id();
    execute_share(&e, share_from_the_caller, &s, s.outer.data(), nullptr,
                  static_cast<uint32_t>(s.outer.size()), sizeof(std::atomic<int>), 1);
    EXPECT_TRUE(s.nested.load());
    for (size_t k = 0; k < s.outer.size(); k++) {
        ASSERT_EQ(s.outer[k].load(), 1) << "outer element " << k;
    }
    for (size_t k = 0; k < s.inner.size(); k++) {
        ASSERT_EQ(s.inner[k].calls, 1) << "inner element " << k;
    }
    EXPECT_EQ(s.inner_counter.load(), 40);
}

TEST(ExecutorWorkers, AWorkerThatCannotStartLeavesTheWorkOnTheCaller) {
    test_context context;
    executor e;
    std::vector<int> checked;
    e.start_check = thread_cannot_start;
    e.start_check_context = &checked;
    execute_init(&e);
    EXPECT_FALSE(execute_running(&e));
    EXPECT_EQ(checked, (std::vector<int>{0, 1, 2})); // none is started after the failure
    ASSERT_EQ(error_count(), 1);
    char line[error_line_bytes];
    error_line(0, line);
    EXPECT_STREQ(line, "Execution thread failed to allocate");
    std::vector<element> elements(10, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(&e, count_element, &counter, elements.data(), 10, 4, sizeof(element));
    EXPECT_EQ(counter.load(), 10);
    execute_wait(&e);
}

TEST(ExecutorWorkers, NoExecutorRunsOnTheCaller) {
    element x{0, 0, 0};
    std::atomic<int> counter{0};
    execute_add(nullptr, count_element, &counter, &x, nullptr, 1, sizeof(element));
    execute_wait(nullptr);
    EXPECT_EQ(x.calls, 1);
}

} // namespace
} // namespace kivaro
