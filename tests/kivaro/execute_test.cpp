#include "sim/kivaro/execute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

int32_t nested_post(void* group, void* data, void*) {
    auto* counter = static_cast<std::atomic<int>*>(group);
    bool* ran_on_worker = static_cast<bool*>(data);
    // A post from a worker runs at once on that worker.
    static element nested{0, 0, 0};
    execute_add(count_element, counter, &nested, nullptr, 1, sizeof(element));
    *ran_on_worker = execute_on_worker() && counter->load() >= 1;
    return 0;
}

// The executor is process-wide: these tests run in order in one process, the stop test
// last because a stop lasts for good.
class Executor : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { execute_init(); }
};

TEST_F(Executor, BatchesCoverEveryElementOnce) {
    std::vector<element> elements(33, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(count_element, &counter, elements.data(), 33, 32, sizeof(element));
    execute_wait();
    EXPECT_EQ(counter.load(), 33);
    for (const element& e : elements) {
        EXPECT_EQ(e.calls, 1);
    }
}

TEST_F(Executor, NoElementsPostNothing) {
    std::atomic<int> counter{0};
    execute_batches(count_element, &counter, nullptr, 0, 32, sizeof(element));
    execute_wait();
    EXPECT_EQ(counter.load(), 0);
}

TEST_F(Executor, StrideZeroIsOneCallWithBothPointers) {
    single_call call{nullptr, nullptr, 0};
    int a = 0;
    int b = 0;
    execute_add(record_single, &call, &a, &b, 99, 0);
    execute_wait();
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.data, &a);
    EXPECT_EQ(call.data2, &b);
}

TEST_F(Executor, FifthItemWaitsForAFreeSlot) {
    ASSERT_TRUE(execute_running());
    release = false;
    started = 0;
    for (int i = 0; i < 4; i++) {
        execute_add(hold_until_released, nullptr, nullptr, nullptr, 1, 0);
    }
    std::atomic<bool> fifth_posted{false};
    std::thread poster([&] {
        execute_add(hold_until_released, nullptr, nullptr, nullptr, 1, 0);
        fifth_posted = true;
    });
    while (started.load() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fifth_posted.load());
    release = true;
    poster.join();
    execute_wait();
    EXPECT_EQ(started.load(), 5);
}

TEST_F(Executor, PostFromAWorkerRunsThere) {
    std::atomic<int> counter{0};
    bool ran_on_worker = false;
    execute_add(nested_post, &counter, &ran_on_worker, nullptr, 1, 0);
    execute_wait();
    EXPECT_TRUE(ran_on_worker);
}

TEST_F(Executor, SerialRunsOnTheCaller) {
    execute_set_serial(true);
    std::vector<element> elements(5, element{0, 0, 0});
    std::atomic<int> counter{0};
    execute_batches(count_element, &counter, elements.data(), 5, 2, sizeof(element));
    // Already done before any wait.
    EXPECT_EQ(counter.load(), 5);
    execute_set_serial(false);
}

TEST_F(Executor, FailingItemStopsItsElementsAndLaterWorkRunsOnTheCaller) {
    std::vector<element> elements(4, element{0, 0, 0});
    elements[0].result = -1;
    std::atomic<int> counter{0};
    execute_add(count_element, &counter, elements.data(), nullptr, 4, sizeof(element));
    execute_wait();
    EXPECT_EQ(elements[0].calls, 1);
    EXPECT_EQ(elements[1].calls, 0);
    EXPECT_FALSE(execute_running());

    // Nothing later is dropped: it runs on the posting thread.
    std::vector<element> later(40, element{0, 0, 0});
    std::atomic<int> later_counter{0};
    execute_batches(count_element, &later_counter, later.data(), 40, 16, sizeof(element));
    EXPECT_EQ(later_counter.load(), 40);
    execute_wait();
    execute_close();
}

} // namespace
} // namespace kivaro
