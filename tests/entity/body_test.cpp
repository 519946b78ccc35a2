/*
 * Checks what one call of body_action does to the apes involved, for gestures towards another ape
 * and for actions taken alone with a null target. A typical test builds a small world, sets hands,
 * attention, liking or random stream by hand, makes one call, then reads back the hands,
 * attention, liking, energy, streams and episodic memory. Table rows share one world, so the loops
 * set the group's count back to 0 before the next row adds its apes. Where chance is involved, the
 * stream is chosen beforehand so that the outcome is known, and the number of draws is checked as
 * well. The last test covers the wording of single items and makes no call of body_action.
 */
#include "sim/entity/body.h"

#include "entity/ape_world.h"
#include "entity/draws.h"
#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/episodic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kivaro {
namespace {

using test_streams::draws;
using test_world::ApeWorld;

// The order matters: these are the nine remainders of the gesture rule, so give is 0 and pat is 8.
constexpr uint32_t give = 0, hit = 1, hug = 2, prod = 3, point = 4, tickle = 5, smile = 6,
                   glower = 7, pat = 8;
// Eight actions for the three low bits of the value. The numbers overlap with the gestures, and
// the target pointer decides which set applies: 1 is a hit with a target and a drag without one.
constexpr uint32_t pick_up = 0, drag = 1, drop = 2, swap_hands = 3, wave = 4, chew = 5, combine = 6,
                   fish = 7;

// Fixture for the tests below. It adds ways to read an ape's memory and to pick a random stream
// with a wanted outcome.
class Body : public ApeWorld {
  protected:
    // The events in an ape's memory, in slot order.
    static std::vector<int> events(const being* b) {
        // An event number of 0 marks a slot without an episode, so an ape that remembers nothing
        // gives an empty list. Comparing the whole list also catches episodes that should not be
        // there.
        std::vector<int> out;
        for (const episodic_memory_entry& e : b->episodic) {
            if (e.event != 0) {
                out.push_back(e.event);
            }
        }
        return out;
    }
    static const episodic_memory_entry* find_event(const being* b, uint8_t event) {
        // The first matching slot wins. The result points into the ape's own record, so it has to
        // be read before that record is changed or used again for another case.
        for (const episodic_memory_entry& e : b->episodic) {
            if (e.event == event) {
                return &e;
            }
        }
        return nullptr;
    }
    // A stream from the spread whose first draws satisfy `fits`.
    static void seed_where(being* b, int n,
                           const std::function<bool(std::vector<uint16_t>)>& fits) {
        // Candidates are tried on their own data and the ape's stream stays as it was until one
        // fits. Because the ape then gets the state from before the draws, the code under test
        // will draw the very numbers that `fits` has looked at.
        for (const auto& seed : test_streams::spread_seeds(2000)) {
            if (fits(draws(seed.data(), n))) {
                b->seed[0] = seed[0];
                b->seed[1] = seed[1];
                return;
            }
        }
        // FAIL returns from this helper alone. The calling test carries on with the ape's old
        // stream, so further failures after this message may be mere consequences.
        FAIL() << "no stream fits";
    }
};

TEST_F(Body, AsleepActorDoesNothing) {
    being* a = add_ape();
    being* t = add_ape();
    // The rock gives all three calls something to do if sleep did not stop them: it could be
    // given, used for a blow or dropped.
    a->inventory[5] = item_rock;
    put_to_sleep(a);
    // A blow with a rock draws from the target's stream, so an unchanged state shows that the hit
    // was not even tried.
    const std::vector<uint16_t> target_seed = test_streams::state(t->seed);
    body_action(pass, a, t, give);
    body_action(pass, a, t, hit);
    body_action(pass, a, nullptr, drop);
    EXPECT_EQ(a->inventory[5], item_rock);
    EXPECT_EQ(t->inventory[5], 0);
    EXPECT_EQ(test_streams::state(t->seed), target_seed);
    EXPECT_TRUE(events(a).empty());
    EXPECT_TRUE(events(t).empty());
}

// Towards another ape the gesture is (v & 255) % 9; alone the action is v & 7.
TEST_F(Body, ActionValues) {
    // Worked values: 11 % 9 is 2, a hug; 258 & 255 is 2, again a hug, where 258 % 9 without the
    // mask would be 6, a smile; 255 % 9 is 3, a prod; 63 % 9 is 0, a give. Alone, 12 & 7 and
    // 0x7FFFFFFC & 7 are both 4, a wave.
    const struct {
        uint32_t value;
        bool alone;
        int event; // the one the actor remembers
    } cases[] = {
        {2, false, 20},         {11, false, 20}, {256 + 2, false, 20}, {6, false, 33},
        {255, false, 22},       {63, false, 28}, {4, true, 25},        {12, true, 25},
        {0x7FFFFFFC, true, 25}, {1, true, 24},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        // Needed by the rows that give and drag, which leave no episode when the hand holds
        // nothing suitable.
        a->inventory[5] = item_branch;
        body_action(pass, a, c.alone ? nullptr : t, c.value);
        EXPECT_EQ(events(a), std::vector<int>{c.event}) << c.value;
        group.num = 0;
    }
}

// --- gestures ---

TEST_F(Body, Gestures) {
    // `opinion` is the change in the target's liking of the actor. Affects are stored with 16384
    // added, so the -10 of a prod is kept as 16374 and an affect of 16384 as 32768.
    const struct {
        uint32_t action;
        uint8_t actor_attention;
        uint8_t target_attention;
        int opinion;
        uint8_t actor_event;
        uint8_t target_event;
        int32_t target_affect;
    } cases[] = {
        {hug, 3, 3, +1, 20, 21, 100},    {prod, 5, 3, -1, 22, 23, -10},
        {point, 5, 5, 0, 39, 40, 16384}, {tickle, 5, 3, 0, 41, 42, 16384},
        {smile, 1, 1, +1, 33, 34, 10},   {glower, 0, 0, -1, 35, 36, -10},
        {pat, 5, 2, 0, 37, 38, 16384},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        // The target needs an entry for the actor before its liking can change; 100 leaves room to
        // move both ways.
        knows(t, a, 100);
        // No row expects 7, so an attention that was never written shows up as a failure.
        a->attention[2] = 7;
        t->attention[2] = 7;
        body_action(pass, a, t, c.action);
        EXPECT_EQ(a->attention[2], c.actor_attention) << c.action;
        EXPECT_EQ(t->attention[2], c.target_attention) << c.action;
        EXPECT_EQ(t->social[1].friend_foe, 100 + c.opinion) << c.action;
        // Nothing here sets the actor's side, so it must still read 127 after the gesture: liking
        // moves in the target alone.
        EXPECT_EQ(a->social[1].friend_foe, 127) << "the actor's opinion stays";

        const episodic_memory_entry* mine = find_event(a, c.actor_event);
        const episodic_memory_entry* theirs = find_event(t, c.target_event);
        // These two must be ASSERT, since the pointers are followed below.
        ASSERT_NE(mine, nullptr) << c.action;
        ASSERT_NE(theirs, nullptr) << c.action;
        EXPECT_EQ(mine->affect, 16384 + 16384) << "the actor remembers with affect 16384";
        EXPECT_EQ(mine->first_name[1], ape_first_name_code(t));
        EXPECT_EQ(theirs->affect, 16384 + c.target_affect);
        // In both records the second name is the other ape: the target's episode names itself
        // first and the actor second, while the actor's has the target second.
        EXPECT_EQ(theirs->first_name[0], ape_first_name_code(t));
        EXPECT_EQ(theirs->first_name[1], ape_first_name_code(a));
        // One episode on either side, so a gesture that also set off a neighbouring one would be
        // caught.
        EXPECT_EQ(events(a).size(), 1u);
        EXPECT_EQ(events(t).size(), 1u);
        group.num = 0;
    }
}

TEST_F(Body, OpinionsSaturateAndNeedAnEntry) {
    // The liking is a byte and has to stop at its ends. Without the limits a hug at 255 would wrap
    // to 0 and a glower at 0 would wrap to 255. The rows starting at 254 and 1 show that the last
    // step up to each limit is still taken.
    const struct {
        uint32_t action;
        uint8_t before;
        uint8_t after;
    } cases[] = {{hug, 255, 255}, {smile, 254, 255}, {glower, 0, 0}, {prod, 1, 0}};
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        knows(t, a, c.before);
        body_action(pass, a, t, c.action);
        EXPECT_EQ(t->social[1].friend_foe, c.after) << c.action;
        group.num = 0;
    }
    // Without an entry for the actor no liking changes.
    being* a = add_ape();
    being* t = add_ape();
    being* stranger = add_ape();
    // The target's entry belongs to a third ape, so a hug that changed whatever entry came first,
    // without matching it to the actor, would turn this 100 into 101.
    knows(t, stranger, 100);
    body_action(pass, a, t, hug);
    EXPECT_EQ(t->social[1].friend_foe, 100);
    // The memory does not depend on the entry: the target still remembers being hugged.
    EXPECT_NE(find_event(t, 21), nullptr);
}

// --- give ---

TEST_F(Body, Give) {
    // Both sides try the right hand first and then the left, and a hand's items go over together.
    // The low bits 1 and 4 are marks rather than items: a giver holding item_fish | 1 keeps the 1,
    // a receiver's hand holding just 1 counts as free, and a hand with just 4 has nothing to give.
    const struct {
        const char* what;
        uint16_t right, left;               // the giver's hands
        uint16_t target_right, target_left; // the receiver's hands
        uint16_t after_right, after_left;
        uint16_t after_target_right, after_target_left;
        uint8_t giver_attention, target_attention;
        uint16_t given; // 0: nothing happens
    } cases[] = {
        {"the right hand's items to the free right hand", item_rock | item_twig, item_nut, 0, 0, 0,
         item_nut, item_rock | item_twig, 0, 5, 5, item_rock | item_twig},
        {"from the left when the right is empty", 0, item_spear, 0, 0, 0, 0, item_spear, 0, 4, 5,
         item_spear},
        {"into the left when the right is full", item_fish, 0, item_rock, 0, 0, 0, item_rock,
         item_fish, 5, 4, item_fish},
        {"marks stay with the giver, and marks do not fill a hand", item_fish | 1, 0, 1, 0, 1, 0,
         1 | item_fish, 0, 5, 5, item_fish},
        {"to full hands: nothing", item_fish, 0, item_rock, item_twig, item_fish, 0, item_rock,
         item_twig, 9, 9, 0},
        {"nothing to give", 0, 4, 0, 0, 0, 4, 0, 0, 9, 9, 0},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        // Slot 5 is the right hand and slot 4 the left. Attention uses the same numbers, so a
        // giver looks at the hand it gave from and a receiver at the hand that was filled.
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        t->inventory[5] = c.target_right;
        t->inventory[4] = c.target_left;
        // 9 is neither hand, so it survives exactly when the gift does not happen.
        a->attention[2] = 9;
        t->attention[2] = 9;
        body_action(pass, a, t, give);
        EXPECT_EQ(a->inventory[5], c.after_right) << c.what;
        EXPECT_EQ(a->inventory[4], c.after_left) << c.what;
        EXPECT_EQ(t->inventory[5], c.after_target_right) << c.what;
        EXPECT_EQ(t->inventory[4], c.after_target_left) << c.what;
        EXPECT_EQ(a->attention[2], c.giver_attention) << c.what;
        EXPECT_EQ(t->attention[2], c.target_attention) << c.what;
        // A gift that fails must leave no trace in either memory, not merely lack the two episodes
        // looked up below.
        if (c.given == 0) {
            EXPECT_TRUE(events(a).empty()) << c.what;
            EXPECT_TRUE(events(t).empty()) << c.what;
        } else {
            const episodic_memory_entry* gave = find_event(a, 28);
            const episodic_memory_entry* got = find_event(t, 29);
            ASSERT_NE(gave, nullptr) << c.what;
            ASSERT_NE(got, nullptr) << c.what;
            // Both apes remember the same items with the marks stripped: item_fish even where the
            // giver's hand held item_fish | 1.
            EXPECT_EQ(gave->arg, c.given) << c.what;
            EXPECT_EQ(got->arg, c.given) << c.what;
            EXPECT_EQ(got->affect, 16384 + 50) << c.what;
        }
        group.num = 0;
    }
}

// --- hit ---

// The target's stream decides whether a blow lands: one draw for a rock, then one for a
// branch; a draw above 32768 lands.
TEST_F(Body, HitDraws) {
    // A landed rock costs 100 energy and a landed branch 50, so both take 1000 to 850. A lone rock
    // that misses still leaves the actor its episode, a lone branch that misses does not. With
    // both in hand, one landing blow is enough for both episodes on both sides. In the last row
    // 120 - 150 stops at 0 instead of wrapping, and the target, left without energy, remembers
    // nothing.
    const struct {
        const char* what;
        uint16_t weapon;
        bool rock_lands, branch_lands; // the draws chosen for the target's stream
        uint16_t energy, energy_after;
        std::vector<int> actor_events, target_events;
    } cases[] = {
        {"a rock that misses", item_rock, false, false, 1000, 1000, {18}, {}},
        {"a rock that lands", item_rock, true, false, 1000, 900, {18}, {19}},
        {"a branch that misses", item_branch, false, false, 1000, 1000, {}, {}},
        {"a branch that lands", item_branch, false, true, 1000, 950, {16}, {17}},
        {"both, only the rock lands",
         item_rock | item_branch,
         true,
         false,
         1000,
         900,
         {16, 18},
         {17, 19}},
        {"both, only the branch lands",
         item_rock | item_branch,
         false,
         true,
         1000,
         950,
         {16, 18},
         {17, 19}},
        {"both land", item_rock | item_branch, true, true, 1000, 850, {16, 18}, {17, 19}},
        {"never below 0", item_rock | item_branch, true, true, 120, 0, {16, 18}, {}},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        t->stored_energy = c.energy;
        a->inventory[5] = c.weapon;
        knows(t, a, 100);
        const bool rock = (c.weapon & item_rock) != 0;
        const bool branch = (c.weapon & item_branch) != 0;
        // One draw is expected for each weapon held, so this is 1 or 2. It serves both to choose
        // the stream and to check how far it has moved.
        const int n = int{rock} + int{branch};
        seed_where(t, n, [&](std::vector<uint16_t> d) {
            // The index moves on only for a weapon that is held: a branch alone is judged by d[0],
            // a branch beside a rock by d[1].
            int i = 0;
            bool ok = true;
            if (rock) {
                // `ok` is still true at this point, so the short circuit cannot skip the increment
                // that the branch's draw relies on.
                ok = ok && ((d[i++] > 32768) == c.rock_lands);
            }
            if (branch) {
                ok = ok && ((d[i++] > 32768) == c.branch_lands);
            }
            return ok;
        });
        // Taken after the stream was chosen, because seed_where replaces the state.
        const std::vector<uint16_t> target_seed = test_streams::state(t->seed);
        const std::vector<uint16_t> actor_seed = test_streams::state(a->seed);
        body_action(pass, a, t, hit);
        EXPECT_EQ(test_streams::state(t->seed), test_streams::advanced(target_seed.data(), n))
            << c.what << ": one draw per weapon, on the target's stream";
        // The actor's own stream must stay still; drawing from the wrong ape would shift its later
        // behaviour.
        EXPECT_EQ(test_streams::state(a->seed), actor_seed) << c.what;
        EXPECT_EQ(t->stored_energy, c.energy_after) << c.what;
        EXPECT_EQ(events(a), c.actor_events) << c.what;
        EXPECT_EQ(events(t), c.target_events) << c.what;
        EXPECT_EQ(a->attention[2], 5) << c.what;
        EXPECT_EQ(t->attention[2], 2) << c.what;
        // The liking falls by 2 for the attempt, from 100 to 98, in the rows that miss as well as
        // those that land.
        EXPECT_EQ(t->social[1].friend_foe, 98) << c.what;
        group.num = 0;
    }
}

TEST_F(Body, HitNeedsARockOrABranch) {
    // The left hand counts only when the right is empty. A spear in the right hand therefore hides
    // the rock in the left, and no blow is tried.
    const struct {
        uint16_t right, left;
        bool hits;
    } cases[] = {
        {item_spear, item_rock, false}, // the right hand's items are the ones used
        {0, item_rock, true},
        {0, 0, false},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        being* t = add_ape();
        // A fall of 2 from here would pass below 0, and in a byte 1 - 2 would come out as 255.
        knows(t, a, 1);
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        const std::vector<uint16_t> target_seed = test_streams::state(t->seed);
        body_action(pass, a, t, hit);
        // A moved stream means a blow was tried, whether or not it landed. No stream has to be
        // chosen here, since the actor remembers a rock even when it misses.
        EXPECT_EQ(test_streams::state(t->seed) != target_seed, c.hits);
        EXPECT_EQ(find_event(a, 18) != nullptr, c.hits);
        EXPECT_EQ(t->social[1].friend_foe, 1) << "a liking of 1 or less does not fall";
        group.num = 0;
    }
}

// --- alone ---

TEST_F(Body, PickUpByHeight) {
    // Up to 128 there is nothing, from 129 to 138 a rock, and from 139 on the inland scores
    // decide. At height 200 posture separates two finds: 199 still gets the branch, 200 reaches
    // the nut.
    const struct {
        uint8_t height;
        uint8_t posture;
        uint16_t item;
    } cases[] = {
        {128, 0, 0},          {129, 0, item_rock},   {134, 0, item_rock},
        {138, 0, item_rock},  {139, 0, item_grass},  {143, 0, item_twig},
        {151, 0, 0},          {200, 0, item_branch}, {200, 199, item_branch},
        {200, 200, item_nut},
    };
    for (const auto& c : cases) {
        flat(c.height);
        being* a = add_ape();
        a->posture = c.posture;
        if (c.height >= 139) {
            // The item follows the highest of the three inland scores (grass a, branch or
            // nut b, twig c; none on a tie); these heights give each case on flat land.
            int32_t s[3];
            // Checks the table's own assumption first. If the scores ever change, the failure
            // names the height here instead of looking like a fault in picking up.
            food_inland_scores(world_land, a->location[0], a->location[1], &s[0], &s[1], &s[2]);
            int top = -1;
            for (int i = 0; i < 3; i++) {
                // Each score is compared with the other two by going round the array: for i = 2
                // these are s[0] and s[1]. Strict comparison lets at most one score win and leaves
                // -1 on a tie for the top.
                if (s[i] > s[(i + 1) % 3] && s[i] > s[(i + 2) % 3]) {
                    top = i;
                }
            }
            // Score 1 stands for both branch and nut, which differ by posture alone, so it is the
            // default and the other items replace it.
            int expected_top = 1;
            if (c.item == item_grass) {
                expected_top = 0;
            } else if (c.item == item_twig) {
                expected_top = 2;
            } else if (c.item == 0) {
                expected_top = -1;
            }
            ASSERT_EQ(top, expected_top) << "height " << int{c.height};
        }
        body_action(pass, a, nullptr, pick_up);
        EXPECT_EQ(a->inventory[5], c.item) << "height " << int{c.height};
        // The episode is looked up for empty finds too: picking up nothing must not be remembered.
        const episodic_memory_entry* e = find_event(a, 27);
        if (c.item == 0) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->arg, c.item);
            EXPECT_EQ(a->attention[2], 5);
        }
        group.num = 0;
    }
}

TEST_F(Body, PickUpHand) {
    // This height lies in the rock range of the test above, so the find is the same in each row
    // and only hands and posture vary.
    flat(133);
    // Posture 100 is the least that lets a full right hand pass the find to the left; 99 is just
    // short of it. Nothing prevents the same kind of item being in both hands, as the last row
    // shows.
    const struct {
        uint16_t right, left;
        uint8_t posture;
        uint16_t after_right, after_left;
    } cases[] = {
        {0, item_twig, 0, item_rock, item_twig},           // the right hand, when free
        {item_twig, 0, 99, item_twig, 0},                  // full and not reaching: nothing
        {item_twig, 0, 100, item_twig, item_rock},         // reaching: the left hand
        {item_twig, item_fish, 150, item_twig, item_fish}, // both full: nothing
        {item_rock, 0, 100, item_rock, item_rock},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        a->posture = c.posture;
        body_action(pass, a, nullptr, pick_up);
        EXPECT_EQ(a->inventory[5], c.after_right);
        EXPECT_EQ(a->inventory[4], c.after_left);
        group.num = 0;
    }
}

TEST_F(Body, DragWaveAndDrop) {
    // Dragging looks for a branch in the right hand alone. Waving and dropping turn to the left
    // when the right has no items. A wave names a single item even from a hand of two, the twig
    // rather than the spear, whereas a drop names all that fell and leaves the mark 1 in the hand.
    const struct {
        uint32_t action;
        uint16_t right, left;
        uint16_t after_right, after_left;
        uint8_t event;
        uint16_t arg; // 0: no episode
    } cases[] = {
        {drag, item_twig | item_branch, 0, item_twig | item_branch, 0, 24, item_branch},
        {wave, item_spear | item_twig, 0, item_spear | item_twig, 0, 25, item_twig},
        {wave, 0, item_spear, 0, item_spear, 25, item_spear},
        {drag, item_rock, item_branch, item_rock, item_branch, 24, 0}, // only the right hand
        {drop, item_rock | item_fish | 1, item_twig, 1, item_twig, 26, item_rock | item_fish},
        {drop, 0, item_twig, 0, 0, 26, item_twig},
        {drop, 0, 0, 0, 0, 26, 0},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        body_action(pass, a, nullptr, c.action);
        EXPECT_EQ(a->inventory[5], c.after_right) << c.action;
        EXPECT_EQ(a->inventory[4], c.after_left) << c.action;
        const episodic_memory_entry* e = find_event(a, c.event);
        // With nothing to drag or drop the whole memory must be empty, which is stricter than the
        // missing event.
        if (c.arg == 0) {
            EXPECT_TRUE(events(a).empty()) << c.action;
        } else {
            ASSERT_NE(e, nullptr) << c.action;
            EXPECT_EQ(e->arg, c.arg) << c.action;
        }
        group.num = 0;
    }
}

TEST_F(Body, SwapHands) {
    // Items move only when exactly one hand is full. Two full hands are not exchanged, and two
    // empty ones change nothing. Attention goes to the hand that received the item: 4 after a move
    // to the left, 5 after a move to the right.
    const struct {
        uint16_t right, left;
        uint16_t after_right, after_left;
        uint8_t attention;
    } cases[] = {
        {item_rock, 0, 0, item_rock, 4},
        {0, item_fish, item_fish, 0, 5},
        {item_rock, item_twig, item_rock, item_twig, 9},
        {0, 0, 0, 0, 9},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        a->attention[2] = 9;
        body_action(pass, a, nullptr, swap_hands);
        EXPECT_EQ(a->inventory[5], c.after_right);
        EXPECT_EQ(a->inventory[4], c.after_left);
        EXPECT_EQ(a->attention[2], c.attention);
        group.num = 0;
    }
}

// Chewing remembers what is chewed and in which hand, then eats the first food found;
// a twig alone is chewed without a meal and kept.
TEST_F(Body, Chew) {
    // The episode's argument carries the hand's items, plus 1 for the right hand; the left adds
    // nothing. Food is sought in the order grass, fish, cracked nut. Just the first one found
    // counts as the meal, but the hand is emptied whole: fish with a cracked nut gives the 600 of
    // the fish and the nut is gone too.
    const struct {
        const char* what;
        uint16_t right, left;
        uint16_t arg; // of the chewing episode; 0: none
        int32_t amount;
        uint8_t kind;
        uint16_t after_right, after_left;
    } cases[] = {
        {"a twig alone", item_twig, 0, item_twig | 1, 0, 0, item_twig, 0},
        {"grass", item_grass | item_fish, 0, item_grass | item_fish | 1, 50, food_vegetation, 0, 0},
        {"fish before a cracked nut", item_fish | item_nut_cracked, 0,
         item_fish | item_nut_cracked | 1, 600, food_shellfish, 0, 0},
        {"a cracked nut", item_nut_cracked, 0, item_nut_cracked | 1, 200, food_vegetation, 0, 0},
        {"bird eggs in the left hand", item_rock, item_bird_eggs, item_bird_eggs, 800,
         food_bird_eggs, item_rock, 0},
        {"lizard eggs", item_lizard_eggs, 0, item_lizard_eggs | 1, 1000, food_lizard_eggs, 0, 0},
        {"a raw nut is not chewed", item_nut, item_rock, 0, 0, 0, item_nut, item_rock},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        a->attention[2] = 9;
        // The copy has to be made before the action, while the ape's state is still the one the
        // meal starts from.
        being expected = *a;
        // Run on the copy, this works out the gain without touching the real ape, and moves the
        // copy's stream as a meal does. With no meal it is not called, so the copy then demands
        // that chewing a twig makes no draw.
        int32_t gain = c.amount == 0 ? 0 : food_energy(&expected, c.amount, c.kind);
        body_action(pass, a, nullptr, chew);
        EXPECT_EQ(a->inventory[5], c.after_right) << c.what;
        EXPECT_EQ(a->inventory[4], c.after_left) << c.what;
        // 3000 is the energy the apes of this test start with.
        EXPECT_EQ(a->stored_energy, 3000 + gain) << c.what;
        // The meal is taken the way eating takes it: the same stream afterwards.
        EXPECT_EQ(test_streams::state(a->seed), test_streams::state(expected.seed)) << c.what;
        const episodic_memory_entry* e = find_event(a, 30);
        if (c.arg == 0) {
            EXPECT_EQ(e, nullptr) << c.what;
            EXPECT_EQ(a->attention[2], 9) << c.what;
        } else {
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_EQ(e->arg, c.arg) << c.what;
            const bool eaten = c.amount != 0;
            // Reads the hand back from the low bit of the argument: item_bird_eggs is even, so the
            // left hand, 4.
            const uint8_t hand = (c.arg & 1) != 0 ? 5 : 4;
            // Attention follows the meal and not the chewing: a twig is remembered, yet the 9
            // stays.
            EXPECT_EQ(a->attention[2], eaten ? hand : 9) << c.what;
        }
        group.num = 0;
    }
}

TEST_F(Body, Combine) {
    // A changed hand is overwritten as a whole, so a nut beside a twig becomes a cracked nut
    // alone. In the row with rocks and a nut, the right hand turns into a scraper, yet the rock it
    // held at the start still cracks the nut on the left. Attention ends on the hand changed last,
    // there 4.
    const struct {
        const char* what;
        uint16_t right, left;
        uint16_t after_right, after_left;
        uint8_t attention;
    } cases[] = {
        {"two rocks give a scraper; the left keeps its rock", item_rock, item_rock, item_scraper,
         item_rock, 5},
        {"a rock cracks a nut", item_rock, item_nut | item_twig, item_rock, item_nut_cracked, 4},
        {"a nut cracked in the right hand", item_nut, item_rock, item_nut_cracked, item_rock, 5},
        {"a scraper makes a branch a spear", item_scraper, item_branch, item_scraper, item_spear,
         4},
        {"a branch cracks a nut", item_branch, item_nut, item_branch, item_nut_cracked, 4},
        {"the checks read the hands as they were: rocks and a nut", item_rock, item_rock | item_nut,
         item_scraper, item_nut_cracked, 4},
        {"one hand alone combines nothing", item_rock | item_nut, 0, item_rock | item_nut, 0, 9},
    };
    for (const auto& c : cases) {
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        a->attention[2] = 9;
        body_action(pass, a, nullptr, combine);
        EXPECT_EQ(a->inventory[5], c.after_right) << c.what;
        EXPECT_EQ(a->inventory[4], c.after_left) << c.what;
        EXPECT_EQ(a->attention[2], c.attention) << c.what;
        // Combining is not remembered, whether or not something was made.
        EXPECT_TRUE(events(a).empty()) << c.what;
        group.num = 0;
    }
}

// Fishing draws only in the shallows (heights 129 to 137); a draw below 256 catches one,
// into the hand without the spear.
TEST_F(Body, Fish) {
    // Heights 129 and 137 are the two ends of the shallows, and 128 and 138 lie just outside. The
    // rows without a draw are marked lucky on purpose: if the code did draw there, a fish would
    // turn up in the hand.
    const struct {
        const char* what;
        uint8_t height;
        uint16_t right, left;
        bool lucky;
        int draws;
        uint16_t after_right, after_left;
    } cases[] = {
        {"a catch into the left hand", 133, item_spear, 0, true, 1, item_spear, item_fish},
        {"a catch into the right hand", 129, 0, item_spear, true, 1, item_fish, item_spear},
        {"no luck", 137, item_spear, 0, false, 1, item_spear, 0},
        {"too deep: no draw", 128, item_spear, 0, true, 0, item_spear, 0},
        {"dry land: no draw", 138, item_spear, 0, true, 0, item_spear, 0},
        {"no spear: no draw", 133, item_branch, 0, true, 0, item_branch, 0},
    };
    for (const auto& c : cases) {
        flat(c.height);
        being* a = add_ape();
        a->inventory[5] = c.right;
        a->inventory[4] = c.left;
        // A single draw is enough to settle the outcome, so one number is all that has to fit.
        seed_where(a, 1, [&](std::vector<uint16_t> d) { return (d[0] < 256) == c.lucky; });
        const std::vector<uint16_t> before = test_streams::state(a->seed);
        body_action(pass, a, nullptr, fish);
        // Advancing by 0 leaves the state as it was, so the same line also proves that nothing was
        // drawn.
        EXPECT_EQ(test_streams::state(a->seed), test_streams::advanced(before.data(), c.draws))
            << c.what;
        EXPECT_EQ(a->inventory[5], c.after_right) << c.what;
        EXPECT_EQ(a->inventory[4], c.after_left) << c.what;
        const episodic_memory_entry* e = find_event(a, 32);
        // No row starts with a fish, so a hand holding exactly item_fish means a catch, and the
        // episode must exist in just those rows.
        EXPECT_EQ(e != nullptr, c.after_right == item_fish || c.after_left == item_fish) << c.what;
        if (e != nullptr) {
            EXPECT_EQ(e->affect, 16384 + 200);
        }
        group.num = 0;
    }
}

TEST_F(Body, ItemWords) {
    // A word belongs to a single item bit. No bits, two bits together (24 is 8 + 16, branch and
    // rock) and bits without a word of their own, such as 128 and 32768, all give the general
    // phrase.
    const struct {
        uint32_t item;
        const char* word;
    } cases[] = {
        {8, "branch"},
        {16, "rock"},
        {32, "shell"},
        {64, "twig"},
        {128, "thing being carried"},
        {256, "cracked nut"},
        {512, "piece of grass"},
        {1024, "scraper"},
        {2048, "spear"},
        {4096, "fish"},
        {8192, "bird eggs"},
        {16384, "lizard eggs"},
        {0, "thing being carried"},
        {24, "thing being carried"},
        {32768, "thing being carried"},
    };
    for (const auto& c : cases) {
        char text[64];
        std::strcpy(text, "A ");
        // The word is written from this position on, just behind the prefix, which must survive.
        int32_t at = 2;
        item_word(c.item, text, &at);
        // Reading the buffer as a string also requires the word to be terminated, since the rest
        // of the array is never set.
        EXPECT_EQ(std::string(text), std::string("A ") + c.word);
        // The position moves on by the word's length and ends on the terminator, ready for more
        // text: for "branch" it goes from 2 to 8.
        EXPECT_EQ(at, static_cast<int32_t>(2 + std::strlen(c.word)));
    }
}

} // namespace
} // namespace kivaro
