/*
 * Carries out one action of an ape's body, either a gesture towards another ape or something done
 * alone with its hands and the land under it. `body_action` turns away a sleeper, then uses the
 * presence of a second ape to choose between the two sets of steps. A hand is one word of item
 * bits and mark bits, and the small helpers at the top change the items while the marks stay.
 * Steps that succeed usually move the ape's attention to the body part used and store an episode,
 * for both apes when two are involved. Random draws sit behind the checks that allow them, so
 * moving a check across a draw changes the world.
 */
#include "sim/entity/body.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/episodic.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/kivaro/text_buffer.h"

namespace kivaro {

namespace {

// A whole nut is absent, so it has to be cracked by `combine` before it can be eaten. Each item
// here has a row in `meal_rows`; one added without a row would be remembered as chewed but give no
// energy and stay in the hand.
constexpr uint16_t items_edible =
    item_nut_cracked | item_grass | item_fish | item_bird_eggs | item_lizard_eggs;
// Remembered with this affect by the ape that makes a gesture or handles a thing.
constexpr int32_t affect_actor = 16384;

// Land heights at an ape's cell: water up to 128, then the beach, then inland.
constexpr int32_t height_sea = 128;
// First height that counts as inland: 129 to 138 is beach and gives rocks, 139 and up gives what
// the inland scores choose.
constexpr int32_t height_inland = 139;
// Last height that can be fished, so fishing covers 129 to 137. At 138 an ape still finds rocks
// but no fish.
constexpr int32_t height_fishing_top = 137;
constexpr uint16_t fish_chance = 256; // of 65536

// Compared with the ape's `posture`, and needed only when the right hand is already full.
constexpr int32_t posture_reach = 100; // from here the left hand picks up
constexpr int32_t posture_tall = 200;  // from here a tree gives a nut, not a branch

// Emptiness has to be tested on this result and not on the raw word, because a hand with no items
// may still carry marks.
uint16_t items_of(uint16_t part) {
    return static_cast<uint16_t>(part & ~inventory_marks);
}

void clear_items(uint16_t* part) {
    *part = static_cast<uint16_t>(*part & inventory_marks);
}

// The items become `item`; the marks stay.
void replace_items(uint16_t* part, uint16_t item) {
    *part = static_cast<uint16_t>((*part & inventory_marks) | item);
}

// Items are single bits, so a hand holds at most one of a kind: adding a fish to a hand that has
// one changes nothing. Whatever else is in the hand stays, so callers that need an empty hand
// check first.
void add_item(uint16_t* part, uint16_t item) {
    *part = static_cast<uint16_t>(*part | item);
}

// Slot 2 of the attention is the body part; the other slots are left alone.
void attend(being* ape, uint8_t part) {
    ape->attention[2] = part;
}

// The hand whose items an action uses: the right hand, or the left when the right holds
// none.  Gives the hand's items, 0 when both hands are empty.
uint16_t used_hand(const being* ape, uint8_t* hand) {
    *hand = body_right_hand;
    uint16_t items = items_of(ape->inventory[body_right_hand]);
    // The left hand counts only when the right is empty. A grass stalk in the right hand therefore
    // hides a rock in the left, and `hit` then does nothing.
    if (items == 0) {
        *hand = body_left_hand;
        items = items_of(ape->inventory[body_left_hand]);
    }
    return items;
}

// `owner`'s liking of `other` moves by `change` (+1, -1 or -2), within 0..255; a fall
// of 2 does not happen once the liking is 1 or less.
void opinion_change(being* owner, const being* other, int32_t change) {
    // An ape with no social entry for the other has no liking to move, and none is created here.
    int32_t i = social_find_entry(owner, other);
    if (i < 0) {
        return;
    }
    uint8_t& liking = owner->social[i].friend_foe;
    if (change > 0) {
        if (liking < 255) {
            liking = static_cast<uint8_t>(liking + 1);
        }
    } else if (change == -1) {
        if (liking > 0) {
            liking = static_cast<uint8_t>(liking - 1);
        }
    } else if (liking > 1) {
        // Only a change of -2 gets here, and the test above keeps the byte from wrapping: 3
        // becomes 1, 2 becomes 0, and 1 stays 1.
        liking = static_cast<uint8_t>(liking + change);
    }
}

// --- towards another ape ---

struct gesture_row {
    // Body part each side attends to during the gesture, written before the episodes are stored.
    uint8_t actor_attention;
    uint8_t target_attention;
    int8_t opinion; // the target's change of liking for the actor
    uint8_t actor_event;
    uint8_t target_event;
    // Affect stored with the target's episode; the actor's own episode uses `affect_actor`
    // whatever the gesture.
    int32_t target_affect;
};

// The gestures without items, by gesture value; give and hit have their own steps.
const gesture_row gesture_rows[body_gesture_count] = {
    {},
    {},
    {body_front, body_front, 1, event_hug, event_hugged_by, 100},
    {body_right_hand, body_front, -1, event_prod, event_prodded_by, -10},
    {body_right_hand, body_right_hand, 0, event_point, event_pointed_to_by, 16384},
    {body_right_hand, body_front, 0, event_tickle, event_tickled_by, 16384},
    {body_teeth, body_teeth, 1, event_smile, event_smiled_at_by, 10},
    {body_head, body_head, -1, event_glower, event_glowered_at_by, -10},
    {body_right_hand, body_back, 0, event_pat, event_patted_by, 16384},
};

// Plays one table row. The liking that moves is the target's for the actor, never the reverse, and
// a row with opinion 0 skips the social lookup.
void gesture(const pass_context& pass, being* actor, being* target, const gesture_row& row) {
    attend(actor, row.actor_attention);
    attend(target, row.target_attention);
    if (row.opinion != 0) {
        opinion_change(target, actor, row.opinion);
    }
    episodic_store_social(actor, target, pass, row.actor_event, affect_actor, 0);
    episodic_store_social(target, actor, pass, row.target_event, row.target_affect, 0);
}

// Hands over everything in the used hand as one set of bits. It needs a free hand on the target,
// the right one preferred, and leaves both apes unchanged when there is nothing to give or nowhere
// to put it.
void give(const pass_context& pass, being* actor, being* target) {
    uint8_t hand = body_right_hand;
    uint16_t items = used_hand(actor, &hand);
    if (items == 0) {
        return;
    }
    bool right_free = items_of(target->inventory[body_right_hand]) == 0;
    bool left_free = items_of(target->inventory[body_left_hand]) == 0;
    if (!right_free && !left_free) {
        return;
    }
    attend(actor, body_right_hand);
    attend(target, body_right_hand);
    episodic_store_social(actor, target, pass, event_give, affect_actor, items);
    episodic_store_social(target, actor, pass, event_given_by, 50, items);

    // Emptied after both episodes are stored. The attention set to the right hands above now moves
    // to the hands really used, such as the left of a target whose right hand was full.
    clear_items(&actor->inventory[hand]);
    attend(actor, hand);
    uint8_t into = right_free ? body_right_hand : body_left_hand;
    add_item(&target->inventory[into], items);
    attend(target, into);
}

// Strikes with a rock, a branch or both from the used hand; without either nothing happens and
// nothing is drawn.
void hit(const pass_context& pass, being* actor, being* target) {
    uint8_t hand = body_right_hand;
    uint16_t items = used_hand(actor, &hand);
    bool rock = (items & item_rock) != 0;
    bool branch = (items & item_branch) != 0;
    if (!rock && !branch) {
        return;
    }
    attend(actor, body_right_hand);
    attend(target, body_back);
    // Comes before the draws, so the target's liking falls even when the blow misses.
    opinion_change(target, actor, -2);

    // Whether a blow lands is drawn from the one who takes it.
    bool landed = false;
    if (rock) {
        // One draw per weapon, rock before branch. Values 32769 to 65535 land, just under half of
        // the range. A hand with both weapons takes two numbers from the target's seed, so the
        // order and count here must stay.
        uint16_t r = math_random(target->seed);
        if (r > 32768) {
            ape_energy_lose(target, 100);
            landed = true;
        }
    }
    if (branch) {
        uint16_t r = math_random(target->seed);
        if (r > 32768) {
            ape_energy_lose(target, 50);
            landed = true;
        }
    }
    if (branch && landed) {
        episodic_store_social(actor, target, pass, event_whack, affect_actor, 0);
        episodic_store_social(target, actor, pass, event_whacked_by, -100, 0);
    }
    if (rock) {
        // A throw is remembered by the actor whether or not it lands, while the target remembers
        // it only after a landed blow.
        episodic_store_social(actor, target, pass, event_hurl, affect_actor, 0);
        if (landed) {
            episodic_store_social(target, actor, pass, event_hurled_by, -100, 0);
        }
    }
}

// --- alone ---

int32_t cell_height(const land* l, const being* ape) {
    // `land_slope` gives height and slopes together; the slopes are thrown away here.
    int32_t slope[2] = {0, 0};
    int32_t z = 0;
    land_slope(ape->location, slope, &z, l);
    return z;
}

// Takes one item chosen by the height and, inland, by the food scores. Without land, without a
// usable hand, in water or on tied scores the ape is left unchanged. No random number is drawn, so
// the same place and posture give the same item.
void pick_up(const pass_context& pass, being* ape) {
    const land* l = pass.apes.land;
    if (l == nullptr) {
        return;
    }
    uint8_t hand = body_right_hand;
    if (items_of(ape->inventory[body_right_hand]) != 0) {
        // With the right hand full, an ape of posture 99 gets nothing, while one of 100 may use an
        // empty left hand.
        if (ape->posture < posture_reach) {
            return;
        }
        hand = body_left_hand;
        if (items_of(ape->inventory[body_left_hand]) != 0) {
            return;
        }
    }
    int32_t z = cell_height(l, ape);
    uint16_t item = 0;
    if (z <= height_sea) {
        return;
    }
    if (z < height_inland) {
        item = item_rock;
    } else {
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        food_inland_scores(l, ape->location[0], ape->location[1], &a, &b, &c);
        // The strictly highest score decides: a gives grass, b a nut or branch, c a twig. Scores
        // of 9, 4, 2 give grass, while 9, 9, 2 have no single winner and give nothing.
        if (c < a && b < a) {
            item = item_grass;
        } else if (a < b && c < b) {
            item = ape->posture >= posture_tall ? item_nut : item_branch;
        } else if (a < c && b < c) {
            item = item_twig;
        } else {
            return;
        }
    }
    add_item(&ape->inventory[hand], item);
    attend(ape, hand);
    episodic_store_self(ape, pass, event_pickup, affect_actor, item);
}

// Drag and wave show the first of a branch, a twig and a spear that the ape holds.
void show(const pass_context& pass, being* ape, uint8_t event) {
    uint8_t hand = body_right_hand;
    uint16_t items = used_hand(ape, &hand);
    // One kind is shown per call. Since only the used hand is searched, a spear in the left hand
    // is not shown while the right holds a rock.
    for (uint16_t shown : {item_branch, item_twig, item_spear}) {
        if ((items & shown) != 0) {
            episodic_store_self(ape, pass, event, affect_actor, shown);
            return;
        }
    }
}

// Empties the used hand of all its items at once. `items` keeps the copy taken before the
// clearing, so the episode can still say what was dropped.
void drop(const pass_context& pass, being* ape) {
    uint8_t hand = body_right_hand;
    uint16_t items = used_hand(ape, &hand);
    if (items == 0) {
        return;
    }
    clear_items(&ape->inventory[hand]);
    attend(ape, hand);
    episodic_store_self(ape, pass, event_drop, affect_actor, items);
}

// Moves the items of a full hand into an empty one. With both hands full or both empty nothing
// changes, and the marks stay with their own hand.
void swap_hands(being* ape) {
    uint16_t* right = &ape->inventory[body_right_hand];
    uint16_t* left = &ape->inventory[body_left_hand];
    uint16_t r = items_of(*right);
    uint16_t l = items_of(*left);
    if (r != 0 && l == 0) {
        add_item(left, r);
        clear_items(right);
        attend(ape, body_left_hand);
    } else if (r == 0 && l != 0) {
        add_item(right, l);
        clear_items(left);
        attend(ape, body_right_hand);
    }
}

struct meal_row {
    uint16_t item;
    int32_t amount;
    uint8_t kind;
};

// The first of these in the hand is the meal.
const meal_row meal_rows[] = {
    {item_grass, 50, food_vegetation},          {item_fish, 600, food_shellfish},
    {item_nut_cracked, 200, food_vegetation},   {item_bird_eggs, 800, food_bird_eggs},
    {item_lizard_eggs, 1000, food_lizard_eggs},
};

// Picks the hand differently from `used_hand`: the right is passed over when it holds nothing
// chewable, so a rock in the right hand does not stop the ape from eating a fish in the left. A
// twig can be chewed but is no meal, so it is remembered and kept.
void chew(const pass_context& pass, being* ape) {
    constexpr uint16_t chewable = items_edible | item_twig;
    uint8_t hand = body_right_hand;
    uint16_t items = items_of(ape->inventory[body_right_hand]);
    if ((items & chewable) == 0) {
        hand = body_left_hand;
        items = items_of(ape->inventory[body_left_hand]);
        if ((items & chewable) == 0) {
            return;
        }
    }
    // Bit 0 of the argument says the right hand held it.
    uint16_t arg = hand == body_right_hand ? static_cast<uint16_t>(items | 1) : items;
    // Stored before the meal, while `items` still describes the hand and before `food_energy` may
    // draw on the ape's seed.
    episodic_store_self(ape, pass, event_chew, affect_actor, arg);
    for (const meal_row& meal : meal_rows) {
        // Table order settles mixed hands: grass beside a fish makes a grass meal of 50. The
        // clearing below then empties the whole hand, fish included.
        if ((items & meal.item) != 0) {
            int32_t gain = food_energy(ape, meal.amount, meal.kind);
            ape->stored_energy = static_cast<uint16_t>(ape->stored_energy + gain);
            clear_items(&ape->inventory[hand]);
            attend(ape, hand);
            return;
        }
    }
}

// The hand that holds `second` while the other hand holds `first`, or -1.
int32_t pair_hand(uint16_t r, uint16_t l, uint16_t first, uint16_t second) {
    if ((r & first) != 0 && (l & second) != 0) {
        return body_left_hand;
    }
    if ((l & first) != 0 && (r & second) != 0) {
        return body_right_hand;
    }
    return -1;
}

// The tool stays in its hand; the hand with the material is the one whose items become the
// product.
struct combine_rule {
    uint16_t tool;
    uint16_t material;
    uint16_t product;
};

// After two rocks make a scraper, in this order.
const combine_rule combine_rules[] = {
    {item_rock, item_nut, item_nut_cracked},
    {item_scraper, item_branch, item_spear},
    {item_branch, item_nut, item_nut_cracked},
};

// Makes things from what the two hands hold together. A rock in the right hand and a nut in the
// left leave the rock and turn the nut into a cracked nut. No episode is stored; only the
// attention moves.
void combine(being* ape) {
    // Every rule reads the hands as they were before any of them.
    const uint16_t r = items_of(ape->inventory[body_right_hand]);
    // Because of these copies a product cannot feed a later rule in the same call: a fresh scraper
    // needs another call, with a branch in the other hand, to become a spear.
    const uint16_t l = items_of(ape->inventory[body_left_hand]);
    if ((r & item_rock) != 0 && (l & item_rock) != 0) {
        replace_items(&ape->inventory[body_right_hand], item_scraper);
        attend(ape, body_right_hand);
    }
    for (const combine_rule& rule : combine_rules) {
        int32_t hand = pair_hand(r, l, rule.tool, rule.material);
        if (hand >= 0) {
            replace_items(&ape->inventory[hand], rule.product);
            attend(ape, static_cast<uint8_t>(hand));
        }
    }
}

// Needs land, a spear in either hand and shallow water, checked in that order before any draw, so
// an ape that cannot fish uses no random number.
void fish(const pass_context& pass, being* ape) {
    const land* l = pass.apes.land;
    if (l == nullptr) {
        return;
    }
    bool spear_right = (ape->inventory[body_right_hand] & item_spear) != 0;
    bool spear_left = (ape->inventory[body_left_hand] & item_spear) != 0;
    if (!spear_right && !spear_left) {
        return;
    }
    int32_t z = cell_height(l, ape);
    // Only the shallows are fished, and only there is the chance drawn.
    if (z <= height_sea || z > height_fishing_top) {
        return;
    }
    uint16_t r = math_random(ape->seed);
    // Succeeds for draws 0 to 255, one try in 256 on average.
    if (r >= fish_chance) {
        return;
    }
    // The catch goes to the hand opposite the spear, the left when both hold one. That hand is not
    // required to be empty; the fish joins what it holds.
    uint8_t hand = spear_right ? body_left_hand : body_right_hand;
    add_item(&ape->inventory[hand], item_fish);
    attend(ape, hand);
    episodic_store_self(ape, pass, event_fish, 200, 0);
}

} // namespace

// Entry point for all actions. With `other` given it writes both apes and may draw on the other's
// seed, so it must not run alongside work on either of them.
void body_action(const pass_context& pass, being* actor, being* other, uint32_t action) {
    if (ape_awake_level(pass.apes, actor) == awake_asleep) {
        return;
    }
    if (other != nullptr) {
        // Only the low 8 bits count, and the remainder keeps any value inside `gesture_rows`: 256
        // acts as 0, and `body_gesture_count` wraps to 0 as well.
        uint32_t value = (action & 255) % body_gesture_count;
        if (value == gesture_give) {
            give(pass, actor, other);
        } else if (value == gesture_hit) {
            hit(pass, actor, other);
        } else {
            gesture(pass, actor, other, gesture_rows[value]);
        }
        return;
    }
    // Masking to 3 bits gives 0 to 7, so larger values wrap too: 10 acts as 2.
    switch (action & 7) {
    case solo_pickup:
        pick_up(pass, actor);
        break;
    case solo_drag:
        show(pass, actor, event_drag);
        break;
    case solo_drop:
        drop(pass, actor);
        break;
    case solo_swap_hands:
        swap_hands(actor);
        break;
    case solo_wave:
        show(pass, actor, event_wave);
        break;
    case solo_chew:
        chew(pass, actor);
        break;
    case solo_combine:
        combine(actor);
        break;
    case solo_fish:
        fish(pass, actor);
        break;
    }
}

// Appends the word for exactly one item. The value is compared whole, not bit by bit, so a
// combination such as rock and branch together gets the general phrase, as a nut does.
void item_word(uint32_t item, char* text, int32_t* position) {
    struct item_name {
        uint16_t item;
        const char* word;
    };
    // A nut has no word of its own.
    static const item_name names[] = {
        {item_branch, "branch"},
        {item_rock, "rock"},
        {item_shell, "shell"},
        {item_twig, "twig"},
        {item_nut_cracked, "cracked nut"},
        {item_grass, "piece of grass"},
        {item_scraper, "scraper"},
        {item_spear, "spear"},
        {item_fish, "fish"},
        {item_bird_eggs, "bird eggs"},
        {item_lizard_eggs, "lizard eggs"},
    };
    const char* word = "thing being carried";
    for (const item_name& name : names) {
        if (name.item == item) {
            word = name.word;
        }
    }
    append_text_at(position, word, text);
}

} // namespace kivaro
