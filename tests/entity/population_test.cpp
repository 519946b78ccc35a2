/*
 * Checks how raw memory becomes a group of apes and how work over the group is split into batches.
 * ape_slots_prepare receives a block, an offset and a byte count, and the tests read back the
 * group's capacity, its record pointer, the cleared parts of each slot and the logged error text.
 * execute_batches runs a callback over a group of 33 apes, and its returned item count is compared
 * with the marks the callback leaves in the records.
 */
#include "sim/entity/ape_array.h"
#include "sim/entity/population.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kivaro {
namespace {

std::string first_error() {
    char text[error_line_bytes];
    error_line(0, text);
    return text;
}

// One record's worth of room is always held back: two records' bytes give max 1, and three
// records' bytes plus 100 give 2. One byte under two records is already an error.
TEST(ApeSlots, CapacityIsOneLessThanFits) {
    const struct {
        int64_t bytes;
        int32_t result;
        uint32_t max;
        const char* error;
    } cases[] = {
        {0, -1, 0, "Memory not available"},
        {-5, -1, 0, "Memory not available"},
        {int64_t{being_size} * 2 - 1, -1, 0, "Not enough memory for an ape"},
        {int64_t{being_size} * 2, 0, 1, ""},
        {int64_t{being_size} * 3 + 100, 0, 2, ""},
    };
    test_context context;
    std::vector<uint8_t> block(being_size * 4, 0xAB);
    for (const auto& c : cases) {
        error_clear();
        ape_array group{};
        EXPECT_EQ(ape_slots_prepare(group, block.data(), 8, c.bytes), c.result) << c.bytes;
        EXPECT_EQ(group.max, c.max) << c.bytes;
        EXPECT_EQ(first_error(), c.error) << c.bytes;
    }
    error_clear();
}

TEST(ApeSlots, ClearsBrainSocialAndEpisodicOfEverySlot) {
    // The 0xAB fill tells cleared bytes from untouched ones; the 16 extra bytes make room for the
    // offset passed below.
    std::vector<uint8_t> block(being_size * 3 + 16, 0xAB);
    ape_array group{};
    ASSERT_EQ(ape_slots_prepare(group, block.data(), 16, int64_t{being_size} * 3), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group.beings), block.data() + 16);
    ASSERT_EQ(group.max, 2u);
    for (uint32_t i = 0; i < group.max; i++) {
        const being& b = group.beings[i];
        EXPECT_TRUE(std::all_of(b.brain, b.brain + brain_bytes, [](uint8_t v) { return v == 0; }));
        const auto* social = reinterpret_cast<const uint8_t*>(b.social);
        EXPECT_TRUE(
            std::all_of(social, social + sizeof(b.social), [](uint8_t v) { return v == 0; }));
        const auto* episodic = reinterpret_cast<const uint8_t*>(b.episodic);
        EXPECT_TRUE(
            std::all_of(episodic, episodic + sizeof(b.episodic), [](uint8_t v) { return v == 0; }));
        // The rest of the record is left for creation to fill.
        EXPECT_EQ(b.location[0], 0xABAB);
    }
}

// Marks only the record it is handed, so a full sweep of the array needs one call per record.
int32_t count_batch_items(void* group, void* data, void* data2) {
    (void)data2;
    auto* g = static_cast<const pass_context*>(group);
    auto* first = static_cast<being*>(data);
    // Each item sees whole records; mark which ones came.
    first->velocity++;
    (void)g;
    return 0;
}

struct item_log {
    std::vector<std::pair<uint32_t, uint32_t>> items; // (first index, count)
};

TEST(ExecuteBatches, ThirtyThreeApesMakeTwoOrThreeItems) {
    std::vector<being> apes(33);
    std::memset(apes.data(), 0, apes.size() * sizeof(being));
    ape_array group{};
    pass_context pass{group};
    group.beings = apes.data();
    group.num = 33;
    // With no executor the batches run on the calling thread.
    EXPECT_EQ(execute_batches(pass.exec, count_batch_items, &pass, group.beings, group.num, 32,
                              being_size),
              2u);
    EXPECT_EQ(execute_batches(pass.exec, count_batch_items, &pass, group.beings, group.num, 16,
                              being_size),
              3u);
    // Two runs, one mark each: 2 everywhere means that no ape was skipped or visited twice,
    // including the 33rd, alone in its batch.
    for (const being& b : apes) {
        EXPECT_EQ(b.velocity, 2);
    }
}

} // namespace
} // namespace kivaro
