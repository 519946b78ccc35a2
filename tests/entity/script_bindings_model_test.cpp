// The script model of script_bindings_model.h on its own: the cases a user meets first
// (limits of the write-back, the goal, the selected ape, the test point, the compass,
// the biology operators, a sleeping ape) and the random scripts the comparison with the
// program's bindings runs, each checked against hand-worked results.
#include "entity/ape_world.h"
#include "entity/script_bindings_model.h"

#include "script_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// `text` parsed, with the model's bindings acting on `group`.
script_program_owner model_program(const std::string& text, ape_array* group) {
    text_buffer_owner source = script_source_of(text);
    script_program_owner program(script_parse(source.get()));
    if (program) {
        script_model::model_bind(program.get(), group);
    }
    return program;
}

class ScriptModel : public test_world::ApeWorld {
  protected:
    void SetUp() override {
        ApeWorld::SetUp();
        script_trace_free();
    }

    // Runs the model's pass over every ape; true when a run failed.
    bool pass(const std::string& text) {
        script_program_owner program = model_program(text, &group);
        EXPECT_TRUE(program) << text;
        if (!program) {
            return true;
        }
        return script_model::model_pass(program.get(), ApeWorld::pass);
    }
};

// The error list holds a line ending in `message`.
bool reported(const std::string& message) {
    for (const std::string& line : test_world::error_lines()) {
        if (line.size() >= message.size() &&
            line.compare(line.size() - message.size(), message.size(), message) == 0) {
            return true;
        }
    }
    return false;
}

std::string main_of(const std::string& body) {
    return "function(being){ " + body + " }";
}

TEST_F(ScriptModel, WriteBackLimitsAndTheGoal) {
    being* a = add_ape();
    EXPECT_FALSE(pass(main_of("speed = 100; energy = 0 - 5; goal_type = 1; goal_x = 1000;"
                              " goal_y = 2000;")));
    EXPECT_EQ(a->velocity, 39);
    EXPECT_EQ(a->stored_energy, 0);
    EXPECT_EQ(a->goal[0], 1);
    EXPECT_EQ(a->goal[1], 1000);
    EXPECT_EQ(a->goal[2], 2000);
    EXPECT_EQ(a->goal[3], 1440);
    EXPECT_EQ(a->script_overrides & 1, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ScriptModel, HonorOfTheFirstApeAtOnceAndOfTheRunningApeAfterItsRun) {
    being* a = add_ape();
    being* b = add_ape();
    a->honor = 3;
    b->honor = 4;
    put_to_sleep(a); // only b runs; its select_being is 0, so it writes a at once
    EXPECT_FALSE(pass(main_of("honor = 10;")));
    EXPECT_EQ(a->honor, 10);
    EXPECT_EQ(b->honor, 10);
}

TEST_F(ScriptModel, TestPointOutsideTheMapFailsTheRunAndTheApesAfterItSkipIt) {
    being* a = add_ape();
    being* b = add_ape();
    b->velocity = 7;
    EXPECT_TRUE(pass(main_of("speed = 1; test_x = 32768; z = test_z;")));
    EXPECT_EQ(a->velocity, 0); // never written back: a's run failed
    EXPECT_EQ(b->velocity, 7); // b never ran
    EXPECT_TRUE(reported("Coordinates out of range"));
}

TEST_F(ScriptModel, CompassAndBiologyOperators) {
    being* a = add_ape();
    EXPECT_FALSE(pass(main_of("vector_angle = 0; facing = vector_x; speed = vector_y;")));
    EXPECT_EQ(a->direction_facing, 840 & 255);
    EXPECT_EQ(a->velocity, 0);
    EXPECT_FALSE(pass(main_of("vector_angle = 64; honor = vector_x; height = vector_y;")));
    EXPECT_EQ(a->honor, 0);
    EXPECT_EQ(a->height, 840);

    world_land->topography[101 * map_dimension + 100] = 40;
    EXPECT_FALSE(pass(main_of("test_x = 6432; test_y = 6432; biology_operator = biology_eagle;"
                              " height = biology_output;")));
    EXPECT_EQ(a->height,
              land_operator_interpolated(world_land, 6432, 6432, biology_codes[biology_eagle]));
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(pass(main_of("biology_operator = 17; height = biology_output;")));
    EXPECT_TRUE(reported("Value out of range"));
}

TEST_F(ScriptModel, SleepingApeKeepsItsValues) {
    being* a = add_ape();
    put_to_sleep(a);
    being before = *a;
    EXPECT_FALSE(pass(main_of("speed = 30; honor = 9;")));
    // select_being 0 would write a at once, but a does not run and nobody else does.
    EXPECT_EQ(std::memcmp(&before, a, sizeof(being)), 0);
}

TEST_F(ScriptModel, NegativeFacingAndFamilyNameWriteBack) {
    being* a = add_ape();
    // -1 -> 255 - 1; the most negative value must not overflow.
    EXPECT_FALSE(pass(main_of("facing = 0 - 1;")));
    EXPECT_EQ(a->direction_facing, 254);
    EXPECT_FALSE(pass(main_of("facing = 0 - 2147483647; facing = facing - 1;")));
    EXPECT_EQ(a->direction_facing, 255);
    // The write-back keeps eight bits of each index, so the value may pass 4095.
    EXPECT_FALSE(pass(main_of("family_name_one = 200; family_name_two = 255;")));
    EXPECT_EQ(a->social[0].family_name[1], 255 * 64 + 200);
}

TEST_F(ScriptModel, SignedRemaindersOfGoalAndAttention) {
    being* a = add_ape();
    put_to_sleep(add_ape()); // not run; only a's own slot and a at once
    EXPECT_FALSE(pass(main_of("goal_type = 0 - 5; attention_actor_index = 0 - 5;"
                              " attention_episode_index = 25; attention_body_index = 0 - 9;")));
    // At once the signed remainder as a byte; the write-back then stores the whole value.
    EXPECT_EQ(a->goal[0], static_cast<uint16_t>(-5));
    EXPECT_EQ(a->script_overrides & 1, 1);
    a->script_overrides = 0;
    EXPECT_FALSE(pass(main_of("goal_type = 0 - 5; goal_type = 0;")));
    EXPECT_EQ(a->attention[0], static_cast<uint8_t>(-5));
    EXPECT_EQ(a->attention[1], 1);
    EXPECT_EQ(a->attention[2], static_cast<uint8_t>(-1));
    EXPECT_EQ(a->goal[0], 0);
    EXPECT_EQ(a->script_overrides & 1, 0);
}

TEST_F(ScriptModel, SelectedEntityOutOfRange) {
    add_ape();
    add_ape();
    EXPECT_TRUE(pass(main_of("select_being = 2; x = 1;")));
    EXPECT_TRUE(reported("Selected entity out of range"));
}

} // namespace
} // namespace kivaro
