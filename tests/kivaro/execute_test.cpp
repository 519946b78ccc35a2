#include "sim/kivaro/execute.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

std::atomic<bool> release{false};
std::atomic<int> started{0};

int32_t hold_until_released(void*, void*, void*) {
    started.fetch_add(1);
    while (!release.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

struct nested_call {
    executor* e;
    std::atomic<int> counter{0};
    element nested{0, 0, 0};
    bool ran_on_worker = false;
};

int32_t nested_post(void* group, void*, void*) {
    auto* call = static_cast<nested_call*>(group);
    // A post from a worker runs at once on that worker.
    execute_add(call->e, count_element, &call->counter, &call->nested, nullptr, 1, sizeof(element));
    call->ran_on_worker = execute_on_worker() && call->counter.load() >= 1;
    return 0;
}

void thread_cannot_start(int worker) {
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
    release = false;
    started = 0;
    for (int i = 0; i < 4; i++) {
        execute_add(&e, hold_until_released, nullptr, nullptr, nullptr, 1, 0);
    }
    std::atomic<bool> fifth_posted{false};
    std::thread poster([&] {
        execute_add(&e, hold_until_released, nullptr, nullptr, nullptr, 1, 0);
        fifth_posted = true;
    });
    while (started.load() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fifth_posted.load());
    release = true;
    poster.join();
    execute_wait(&e);
    EXPECT_EQ(started.load(), 5);
}

TEST_F(Executor, PostFromAWorkerRunsThere) {
    nested_call call;
    call.e = &e;
    execute_add(&e, nested_post, &call, nullptr, nullptr, 1, 0);
    execute_wait(&e);
    EXPECT_TRUE(call.ran_on_worker);
    EXPECT_EQ(call.nested.calls, 1);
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
    call.e = &e;
    execute_add(&e, nested_post, &call, nullptr, nullptr, 1, 0);
    execute_wait(&e);
    EXPECT_TRUE(call.ran_on_worker);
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

TEST(ExecutorWorkers, AWorkerThatCannotStartLeavesTheWorkOnTheCaller) {
    test_context context;
    executor e;
    e.start_check = thread_cannot_start;
    execute_init(&e);
    EXPECT_FALSE(execute_running(&e));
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
