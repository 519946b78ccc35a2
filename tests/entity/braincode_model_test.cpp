// A second, plain reading of the braincode machine, written from the rules of the
// instruction set alone, run side by side with the machine itself on random programs,
// registers, graphs, memories, attention bytes, land and weather.  Both must leave every
// ape record (and with it every seed) byte for byte the same after every run.
//
// The body actions, intentions, anecdotes, the weather gradient and the genes belong to
// their own modules and are called as they are; the reading here is of the machine.
#include "sim/entity/braincode.h"

#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "small_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// --- the second reading ---

// How often the reading met each instruction and each selector of the sensor and
// action tables, so that the comparison shows what it covered.
struct model_coverage {
    std::array<uint32_t, 30> opcode{};
    std::array<uint32_t, 25> sen2{};
    std::array<uint32_t, 6> act{};
    std::array<uint32_t, 6> act2{};
    std::array<uint32_t, 10> sen3{};
    uint32_t body_actions = 0;
    uint32_t searches_found = 0;
    uint32_t intentions = 0;
    uint32_t anecdotes = 0;
    uint32_t backward_jumps = 0;
};

bool model_entry_empty(const social_graph_entry& e) {
    return e.first_name[1] == 0 && e.family_name[1] == 0 && e.relationship <= 1;
}

int32_t model_find_relationship(const being* x, uint8_t relationship) {
    for (int32_t i = 1; i <= 5; i++) {
        if (x->social[i].relationship == relationship) {
            return i;
        }
    }
    return -1;
}

bool model_female(const being* x) {
    return (x->genetics[0] & 3) == 3;
}

int32_t model_abs(int64_t v) {
    return static_cast<int32_t>(v < 0 ? -v : v);
}

struct model_run {
    const pass_context& pass;
    uint8_t* p;
    uint8_t* q;
    being* x;
    being* y;
    bool awake;
    bool own;
    int32_t pc = 0;
    int32_t actor = 0;
    int32_t episode = 0;
    int32_t relationship = 0;
    int32_t territory = 0;
    int32_t counter[12] = {};
    int32_t intended = -1;
    int32_t told = -1;
    model_coverage* cover = nullptr;

    uint8_t* at(int32_t position) {
        position &= 255;
        return position < 128 ? &p[position] : &q[position - 128];
    }

    // A jump to pc + 3n, pushed 24 further back when it lands fewer than eight
    // instructions behind (or on) itself.
    void jump(int64_t n) {
        int32_t t = static_cast<int32_t>((pc + 3 * n) % 128);
        if (t <= pc && pc - t < 24) {
            t = (pc - 24) & 127;
            cover->backward_jumps++;
        }
        pc = t;
    }

    void select_episode(int32_t e) {
        x->attention[1] = static_cast<uint8_t>(e);
        episode = e;
        const episodic_memory_entry& m = x->episodic[e];
        x->attention[4] = static_cast<uint8_t>((m.location[1] / 4096) * 8 + m.location[0] / 4096);
    }

    void search(int32_t criterion) {
        int32_t c = episode;
        const episodic_memory_entry& mc = x->episodic[c];
        int32_t bound = std::max(counter[c] - 6, 0);
        int64_t best = 0;
        int32_t found = -1;
        for (int32_t i = 0; i < 12; i++) {
            const episodic_memory_entry& mi = x->episodic[i];
            if (i == c || mi.event == 0 || counter[i] > bound) {
                continue;
            }
            int64_t d = 0;
            if (criterion == 4) {
                int64_t dx = int64_t{mi.location[0]} - mc.location[0];
                int64_t dy = int64_t{mi.location[1]} - mc.location[1];
                d = dx * dx + dy * dy;
            } else if (criterion == 5) {
                d = model_abs(int64_t{mi.time} - mc.time);
            } else if (criterion == 6) {
                int64_t di = int64_t{mi.date[1]} * 36400 + mi.date[0];
                int64_t dc = int64_t{mc.date[1]} * 36400 + mc.date[0];
                d = model_abs(di - dc);
            } else if (criterion == 7) {
                d = ((mi.family_name[1] & 63) != (mc.family_name[1] & 63)) +
                    (((mi.family_name[1] >> 6) & 63) != ((mc.family_name[1] >> 6) & 63)) +
                    (mi.first_name[1] != mc.first_name[1]);
            } else {
                d = model_abs(int64_t{mi.affect} - mc.affect);
            }
            if (found < 0 || d < best) {
                best = d;
                found = i;
            }
        }
        if (found >= 0) {
            counter[found] = counter[c] + 1;
            select_episode(found);
            cover->searches_found++;
        }
    }

    static int32_t largest_familiarity(const being* b) {
        int32_t m = 0;
        for (const territory_entry& t : b->territory) {
            m = std::max<int32_t>(m, t.familiarity);
        }
        return std::max(1, m);
    }

    uint8_t sen(int32_t s) {
        const social_graph_entry& a = x->social[actor];
        uint16_t own_family = x->social[0].family_name[1];
        uint16_t other_family = y->social[0].family_name[1];
        auto marks = [](const being* b, uint16_t mark) {
            int32_t n = 0;
            for (uint16_t part : b->inventory) {
                n += (part & mark) != 0;
            }
            return static_cast<uint8_t>(16 * n);
        };
        switch (s) {
        case 0:
            return x->honor;
        case 1:
            return y->honor;
        case 2:
            return x->parasites;
        case 3:
            return y->parasites;
        case 4:
            return x->crowding;
        case 5:
            return own_family & 63;
        case 6:
            return (own_family >> 6) & 63;
        case 7:
            return other_family & 63;
        case 8:
            return (other_family >> 6) & 63;
        case 9:
            return x->direction_facing;
        case 10:
            return y->direction_facing;
        case 11:
            return x->velocity;
        case 12:
            return static_cast<uint8_t>(a.familiarity & 255);
        case 13:
            return a.friend_foe;
        case 14:
            return a.attraction;
        case 15:
            return static_cast<uint8_t>((x->location[0] / 64) * 255 / 512);
        case 16:
            return static_cast<uint8_t>((x->location[1] / 64) * 255 / 512);
        case 17:
            return static_cast<uint8_t>(x->macro_state & 255);
        case 18:
            return static_cast<uint8_t>(x->macro_state >> 8);
        case 19:
            return x->drives[0];
        case 20:
            return x->drives[1];
        case 21:
            return x->drives[2];
        case 22:
            return x->drives[3];
        case 23:
            return (x->genetics[0] & 3) != (y->genetics[0] & 3) ? 255 : 0;
        case 24:
            return model_female(y) ? 255 : 0;
        case 25:
            return model_female(y) ? 0 : 255;
        case 26:
            return marks(y, 4);
        case 27:
            return marks(x, 4);
        case 28:
            return marks(y, 2);
        case 29:
            return marks(x, 2);
        case 30:
            return x->posture;
        default:
            return y->posture;
        }
    }

    void sen2(uint8_t* a1, uint8_t* a2, uint8_t v2) {
        int32_t s = *a1 % 25;
        cover->sen2[s]++;
        const episodic_memory_entry& m = x->episodic[episode];
        switch (s) {
        case 0: {
            int32_t n = 12;
            for (int32_t i = 0; i < 12; i++) {
                if (model_entry_empty(x->social[i])) {
                    n = i;
                    break;
                }
            }
            actor = n == 0 ? 0 : (v2 % 12) % n;
            x->attention[0] = static_cast<uint8_t>(actor);
            break;
        }
        case 1:
            select_episode(v2 % 12);
            break;
        case 2:
            territory = v2 % 64;
            x->attention[4] = static_cast<uint8_t>(territory);
            break;
        case 3:
            x->attention[2] = v2 % 8;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            search(s);
            break;
        case 9:
            *a2 = m.event;
            break;
        case 10:
            *a2 = m.food;
            break;
        case 11:
            *a2 = static_cast<uint8_t>(m.affect & 255);
            break;
        case 12:
            *a2 = static_cast<uint8_t>(m.arg & 255);
            break;
        case 13:
            *a2 = static_cast<uint8_t>((m.location[0] / 64) * 255 / 512);
            break;
        case 14:
            *a2 = static_cast<uint8_t>((m.location[1] / 64) * 255 / 512);
            break;
        case 15: {
            int32_t row = (x->location[1] / 128) & 255;
            int32_t column = (x->location[0] / 128) & 255;
            int32_t pressure = pass.apes.land->weather_pressure[row * 256 + column];
            if (pressure > 100000) {
                *a2 = 195;
            } else if (pressure < 0) {
                *a2 = 0;
            } else {
                *a2 = static_cast<uint8_t>(pressure >> 9);
            }
            break;
        }
        case 16: {
            int32_t d1 = 0;
            int32_t d2 = 0;
            weather_gradient(x->location[1] / 64, x->location[0] / 64, pass.apes.land, &d1, &d2);
            *a2 = static_cast<uint8_t>((int64_t{model_abs(d1)} + model_abs(d2)) >> 7);
            break;
        }
        case 17:
            *a2 = static_cast<uint8_t>(pass.apes.land->time >> 3);
            break;
        case 18:
            *a2 = static_cast<uint8_t>(30 * x->attention[2]);
            break;
        case 19:
            *a2 = static_cast<uint8_t>(x->territory[territory].name & 255);
            break;
        case 20:
            *a2 = static_cast<uint8_t>(x->territory[territory].familiarity * 255 /
                                       largest_familiarity(x));
            break;
        case 21:
            *a2 = static_cast<uint8_t>(y->territory[territory].familiarity * 255 /
                                       largest_familiarity(y));
            break;
        case 22: {
            static constexpr uint16_t items[12] = {8,   64,   16,   32,   512,  128,
                                                   256, 1024, 2048, 4096, 8192, 16384};
            uint16_t h = x->inventory[5] & ~7;
            if (h == 0) {
                h = x->inventory[4] & ~7;
            }
            if (h != 0) {
                *a2 = (h & items[*a1 % 12]) != 0 ? 255 : 0;
            }
            break;
        }
        case 23: {
            int32_t found = model_find_relationship(x, static_cast<uint8_t>(relationship));
            if (found >= 0) {
                actor = found;
                x->attention[0] = static_cast<uint8_t>(found);
            }
            break;
        }
        default:
            relationship = (*a2 % 13) + 1;
            x->attention[3] = static_cast<uint8_t>(relationship);
            break;
        }
    }

    void sen3(uint8_t a1, uint8_t* a2) {
        const being* b = (a1 & 1) ? y : x;
        int32_t k = (a1 >> 1) % 10;
        cover->sen3[k]++;
        const uint32_t* g = b->genetics;
        // Eye shape, eye colour, eye separation, nose, ears, eyebrows, mouth.
        static constexpr uint8_t looks[7][4] = {
            {24, 27, 16, 20}, {24, 22, 18, 22}, {18, 17, 15, 29}, {19, 20, 21, 23},
            {27, 19, 29, 16}, {24, 25, 23, 19}, {24, 20, 23, 30}};
        if (k < 7) {
            const uint8_t* at = looks[k];
            *a2 = static_cast<uint8_t>(16 * gene_value(g, at[0], at[1], at[2], at[3]));
            return;
        }
        switch (k) {
        case 7: {
            uint8_t m = 0;
            for (int32_t i = 0; i < 8; i++) {
                m = std::max(m, b->immune_system[i]);
            }
            *a2 = m;
            break;
        }
        case 8: {
            int32_t sum = 0;
            for (const episodic_memory_entry& e : b->episodic) {
                if (a1 == 16) {
                    sum += e.affect > 16384 ? e.affect - 16384 : 0;
                } else {
                    sum += e.affect < 16384 ? 16384 - e.affect : 0;
                }
            }
            sum = a1 == 16 ? sum >> 7 : sum >> 1;
            *a2 = static_cast<uint8_t>(std::min(sum, 255));
            break;
        }
        default:
            if (own && (x->macro_state & 96) == 0 && x->shout[1] != 0) {
                *a2 = x->shout[1];
            }
            break;
        }
    }

    void act(uint8_t* a1, uint8_t* a2, uint8_t v2) {
        int32_t a = *a1 % 6;
        cover->act[a]++;
        uint8_t r0 = x->braincode_register[0];
        social_graph_entry& e = x->social[actor];
        switch (a) {
        case 0:
            if (awake && *a1 >= 128) {
                body_action(pass, x, own ? nullptr : y, *a2);
                *a1 = 0;
                cover->body_actions++;
            }
            break;
        case 1:
            if ((x->script_overrides & 1) == 0) {
                x->goal[0] = 1;
                x->goal[1] = x->episodic[episode].location[0];
                x->goal[2] = x->episodic[episode].location[1];
                x->goal[3] = 1440;
            }
            break;
        case 2:
            if (r0 > ((*a2 + 85) & 255) && e.friend_foe < 170) {
                e.friend_foe++;
            }
            if (*a2 > ((r0 + 85) & 255) && e.friend_foe > 85) {
                e.friend_foe--;
            }
            break;
        case 3:
            if (*a2 > ((r0 + 85) & 255) && e.attraction < 255) {
                e.attraction++;
            }
            if (r0 > ((*a2 + 85) & 255) && e.attraction > 16) {
                e.attraction--;
            }
            break;
        case 4:
            if (*a2 > 100 && *a2 < 150 && e.familiarity < 65535) {
                e.familiarity++;
                *a2 = 0;
            }
            if (*a2 > 150 && *a2 < 200 && e.familiarity > 10) {
                e.familiarity--;
                *a2 = 0;
            }
            break;
        default:
            x->brainprobe[r0 % 16].frequency = static_cast<uint8_t>((v2 % 16) + 1);
            break;
        }
    }

    void act2(uint8_t* a1, uint8_t* a2, uint8_t v2) {
        int32_t a = *a1 % 6;
        cover->act2[a]++;
        uint8_t r0 = x->braincode_register[0];
        brainprobe& probe = x->brainprobe[r0 % 16];
        switch (a) {
        case 0:
            probe.type = v2 & 1;
            break;
        case 1:
            probe.address = v2;
            break;
        case 2:
            if (own && awake && (x->macro_state & 96) == 0 && x->shout[0] == 0 &&
                x->shout[1] == 0 && x->shout[2] == 0 && v2 != 0) {
                x->macro_state |= 64;
                x->shout[2] = 10;
                x->shout[3] = r0;
                x->shout[0] = v2;
            }
            break;
        case 3:
            if (episode != intended && episodic_intention(episode, pass, x, 10 * r0, v2)) {
                intended = episode;
                cover->intentions++;
            }
            break;
        case 4:
            probe.offset = v2;
            break;
        default:
            if (awake) {
                x->posture = *a2;
            }
            break;
        }
    }

    void act3(uint8_t* a1, uint8_t* a2, uint8_t v2) {
        uint8_t r0 = x->braincode_register[0];
        if (*a1 % 2 == 0) {
            x->brainprobe[r0 % 16].position = v2;
            return;
        }
        uint8_t& lp = x->learned_preference[r0 % 14];
        if (*a2 > 55 && *a2 < 155) {
            if (lp < 255) {
                lp++;
            }
            *a2 = 0;
        }
        if (*a2 >= 155) {
            if (lp > 0) {
                lp--;
            }
            *a2 = 0;
        }
    }

    void step() {
        uint8_t b0 = p[pc];
        uint8_t b1 = p[(pc + 1) & 127];
        uint8_t b2 = p[(pc + 2) & 127];
        uint8_t* a1 = at(pc + b1);
        uint8_t* a2 = at(pc + b2);
        bool bit6 = (b0 & 64) != 0;
        bool bit7 = (b0 & 128) != 0;
        uint8_t v1 = bit6 ? b1 : *a1;
        uint8_t v2 = bit7 ? b2 : *a2;
        uint8_t source = (bit6 || bit7) ? b1 : *a1;
        uint8_t* reg = x->braincode_register;
        int32_t op = (b0 & 63) % 30;
        cover->opcode[op]++;
        int32_t before = pc;
        bool moved = false;
        auto skip_one = [&] {
            pc = (pc + 6) & 127;
            moved = true;
        };
        auto skip_r0 = [&] {
            pc = (pc + 3 * reg[0] + 6) & 127;
            moved = true;
        };
        auto go = [&](int64_t n) {
            jump(n);
            moved = true;
        };
        switch (op) {
        case 0:
        case 1:
            break;
        case 2:
            *a2 = static_cast<uint8_t>(*a2 + source);
            break;
        case 3:
            *a2 = static_cast<uint8_t>(*a2 - source);
            break;
        case 4:
            *a2 = static_cast<uint8_t>(*a2 * source);
            break;
        case 5:
            *a2 = static_cast<uint8_t>(*a2 >> (source % 4));
            break;
        case 6:
            if (source != 0) {
                *a2 = *a2 % source;
            }
            break;
        case 7: {
            int32_t from = pc + 3 * v1;
            int32_t to = pc + 3 * v2;
            int32_t blocks = (reg[1] % 16) + 1;
            for (int32_t k = 0; k < blocks; k++) {
                for (int32_t i = 0; i < 3; i++) {
                    *at(to + 3 * k + i) = *at(from + 3 * k + i);
                }
            }
            break;
        }
        case 8:
            *a2 = (bit6 || bit7) ? b1 : *a1;
            break;
        case 9:
            go(256 * int64_t{v1} + v2);
            break;
        case 10:
            *a2 = static_cast<uint8_t>(*a1 >= 128 ? *a2 + 1 : *a2 - 1);
            break;
        case 11:
            std::swap(*a1, *a2);
            break;
        case 12:
            if (bit6) {
                *a1 = static_cast<uint8_t>(255 - *a1);
            } else {
                *a2 = static_cast<uint8_t>(255 - *a2);
            }
            break;
        case 13:
            reg[v1 % 3] = v2;
            break;
        case 14:
            *a2 = reg[v1 % 3];
            break;
        case 15:
            if (v1 == 0) {
                go(v2);
            }
            break;
        case 16:
            if (v1 != 0) {
                go(v2);
            }
            break;
        case 17:
            if (*a1 != 1) {
                *a1 = static_cast<uint8_t>(*a1 - 1);
                go(v2);
            }
            break;
        case 18:
            if (bit6) {
                *a1 = *a1 & *a2;
            } else if (*a1 >= 128 && *a2 >= 128) {
                skip_one();
            }
            break;
        case 19:
            if (bit6) {
                *a1 = *a1 | *a2;
            } else if (*a1 >= 128 || *a2 >= 128) {
                skip_one();
            }
            break;
        case 20:
            if (*a2 == source) {
                skip_r0();
            }
            break;
        case 21:
            if (*a2 != source) {
                skip_r0();
            }
            break;
        case 22:
            if (*a2 < source) {
                skip_r0();
            }
            break;
        case 23:
            *a2 = sen(*a1 % 32);
            break;
        case 24:
            sen2(a1, a2, v2);
            break;
        case 25:
            sen3(*a1, a2);
            break;
        case 26:
            act(a1, a2, v2);
            break;
        case 27:
            act2(a1, a2, v2);
            break;
        case 28:
            act3(a1, a2, v2);
            break;
        default:
            if (!own && episode != told && episodic_anecdote(x, y, pass)) {
                told = episode;
                cover->anecdotes++;
            }
            break;
        }
        if (!moved) {
            pc = (before + 3) & 127;
        }
    }
};

void model_braincode_run(const pass_context& pass, uint8_t* p, being* x, bool awake, being* y,
                         uint8_t* q, uint8_t start_actor, model_coverage* cover) {
    model_run run{pass, p, q, x, y, awake, y == x};
    run.cover = cover;
    run.actor = start_actor;
    run.episode = x->attention[1] % 12;
    run.relationship = x->attention[3];
    run.territory = x->attention[4] % 64;
    int32_t budget = run.own ? 85 : x->learned_preference[12] + 8;
    for (int32_t i = 0; i < budget; i++) {
        run.step();
    }
}

void model_braincode_cycle(const pass_context& pass, being* x, model_coverage* cover) {
    int32_t a = x->attention[0] % 12;
    bool awake = ape_awake_level(pass.apes, x) != 0;
    uint8_t r = static_cast<uint8_t>(math_random(x->seed) % 12);
    model_braincode_run(pass, x->social[a].braincode, x, awake, x, x->social[0].braincode, r,
                        cover);
    uint8_t r2 = static_cast<uint8_t>(math_random(x->seed) % 12);
    model_braincode_run(pass, x->social[0].braincode, x, awake, x, x->social[a].braincode, r2,
                        cover);
}

// --- random worlds ---

constexpr int apes_in_world = 3;

class BraincodeModel : public test_world::SmallLand {
  protected:
    static void SetUpTestSuite() {
        SmallLand::SetUpTestSuite();
        std::mt19937 rng(20240917);
        // Land around the tide line, so that apes stand on land and in water, and fishing
        // finds the shallows.
        for (uint8_t& z : world_land->topography) {
            z = static_cast<uint8_t>(110 + rng() % 40);
        }
        land_highres(world_land->topography, world_land->highres);
        land_tide_bitmap(world_land->highres, world_land->highres_tide);
        for (int32_t& p : world_land->weather_pressure) {
            p = static_cast<int32_t>(rng() % 400001) - 200000;
        }
    }

    // Random bytes everywhere the machine reads, shaped where other modules rely on a
    // field staying in its range (positions on the map).
    static void random_ape(std::mt19937& rng, being* b, int index) {
        auto byte = [&] { return static_cast<uint8_t>(rng()); };
        auto word = [&] { return static_cast<uint16_t>(rng()); };
        auto chance = [&](uint32_t in) { return rng() % in == 0; };
        *b = being{};
        b->location[0] = word() & 32767;
        b->location[1] = word() & 32767;
        b->direction_facing = byte();
        b->velocity = chance(2) ? 0 : byte() % 40;
        b->stored_energy = chance(6) ? 0 : static_cast<uint16_t>(rng() % 6000);
        b->seed[0] = word();
        b->seed[1] = word();
        b->macro_state = chance(2) ? static_cast<uint16_t>(word() & 2047) : 1;
        b->height = static_cast<uint16_t>(2000 + rng() % 3000);
        b->mass = static_cast<uint16_t>(100 + rng() % 6000);
        b->script_overrides = chance(4) ? word() : 0;
        for (uint8_t& s : b->shout) {
            s = chance(2) ? 0 : byte();
        }
        b->crowding = byte();
        b->posture = byte();
        for (uint16_t& part : b->inventory) {
            part = chance(3) ? 0 : word();
        }
        b->parasites = byte();
        b->honor = byte();
        for (uint8_t& a : b->attention) {
            a = chance(2) ? byte() : byte() % 12;
        }
        for (uint32_t& g : b->genetics) {
            g = static_cast<uint32_t>(rng());
        }
        for (uint8_t& d : b->drives) {
            d = byte();
        }
        for (uint16_t& g : b->goal) {
            g = word();
        }
        for (uint8_t& lp : b->learned_preference) {
            lp = byte();
        }
        for (territory_entry& t : b->territory) {
            t.name = word();
            t.familiarity = chance(3) ? 0 : word();
        }
        for (uint8_t& i : b->immune_system) {
            i = byte();
        }
        for (uint8_t& r : b->braincode_register) {
            r = byte();
        }
        for (brainprobe& p : b->brainprobe) {
            p = {byte(), byte(), byte(), byte(), byte(), byte()};
        }
        physiology_init(b);
        int32_t filled = static_cast<int32_t>(rng() % 13);
        for (int32_t i = 0; i < social_size; i++) {
            social_graph_entry& e = b->social[i];
            for (uint8_t& code : e.braincode) {
                code = byte();
            }
            e.friend_foe = byte();
            e.attraction = byte();
            e.familiarity = chance(8) ? static_cast<uint16_t>(65535 - rng() % 3) : word();
            if (i < filled || chance(5)) {
                e.first_name[0] = word();
                e.family_name[0] = word();
                e.first_name[1] = chance(4) ? 0 : word();
                e.family_name[1] = chance(4) ? 0 : word();
                e.relationship = static_cast<uint8_t>(rng() % 16);
                e.location[0] = word() & 32767;
                e.location[1] = word() & 32767;
                e.date[0] = static_cast<uint16_t>(rng() % 36400);
                e.time = static_cast<uint16_t>(rng() % 1440);
            }
        }
        b->social[0].relationship = 1;
        b->social[0].first_name[1] = static_cast<uint16_t>(512 + 256 * (index & 1) + index);
        b->social[0].family_name[1] = static_cast<uint16_t>(rng() % 4096);
        for (episodic_memory_entry& e : b->episodic) {
            e = episodic_memory_entry{};
            e.affect = 16384;
            if (chance(4)) {
                continue;
            }
            e.event = chance(5) ? static_cast<uint8_t>(128 | (6 + 2 * (rng() % 2))) : byte() % 43;
            e.food = byte();
            e.affect = chance(3) ? static_cast<uint16_t>(16384 + rng() % 200 - 100) : word();
            e.arg = word();
            e.location[0] = chance(8) ? word() : static_cast<uint16_t>(word() & 32767);
            e.location[1] = chance(8) ? word() : static_cast<uint16_t>(word() & 32767);
            e.time = static_cast<uint16_t>(rng() % 1440);
            e.date[0] = static_cast<uint16_t>(rng() % 36400);
            e.date[1] = static_cast<uint16_t>(rng() % 3);
            // Most episodes are about the owner; some name another ape in either place.
            e.first_name[0] = b->social[0].first_name[1];
            e.family_name[0] = b->social[0].family_name[1];
            if (chance(4)) {
                e.first_name[0] = word();
            }
            e.first_name[1] = chance(3) ? word() : static_cast<uint16_t>(rng() % 4);
            e.family_name[1] = chance(3) ? word() : static_cast<uint16_t>(rng() % 4);
        }
    }

    void random_world(std::mt19937& rng, std::vector<being>& apes, ape_array& group) {
        world_land->time = static_cast<uint16_t>(rng() % 1440);
        world_land->date[0] = static_cast<uint16_t>(rng() % 36400);
        world_land->date[1] = static_cast<uint16_t>(rng() % 3);
        world_land->tide_level = static_cast<uint8_t>(118 + rng() % 21);
        apes.assign(apes_in_world, being{});
        for (int i = 0; i < apes_in_world; i++) {
            random_ape(rng, &apes[i], i);
        }
        group = ape_array{};
        group.land = world_land;
        group.beings = apes.data();
        group.num = apes_in_world;
        group.max = apes_in_world;
    }

    // Where two copies of the apes first differ, as a field name and byte offset.
    static std::string first_difference(const std::vector<being>& a, const std::vector<being>& b) {
        for (size_t i = 0; i < a.size(); i++) {
            const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a[i]);
            const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b[i]);
            for (size_t k = 0; k < sizeof(being); k++) {
                if (pa[k] != pb[k]) {
                    return "ape " + std::to_string(i) + " byte " + std::to_string(k) +
                           ": machine " + std::to_string(pa[k]) + ", reading " +
                           std::to_string(pb[k]);
                }
            }
        }
        return "";
    }
};

enum class run_kind { attended_entry, own_program, chat, cycle };

void run_both(run_kind kind, std::mt19937& rng, const pass_context& machine_group,
              const pass_context& model_group, model_coverage* cover) {
    being* mx = &machine_group.apes.beings[0];
    being* rx = &model_group.apes.beings[0];
    bool awake = rng() % 4 != 0;
    uint8_t start = static_cast<uint8_t>(rng() % 12);
    if (kind == run_kind::cycle) {
        braincode_cycle(machine_group, mx);
        model_braincode_cycle(model_group, rx, cover);
        return;
    }
    if (kind == run_kind::chat) {
        int32_t other = 1 + static_cast<int32_t>(rng() % (apes_in_world - 1));
        being* my = &machine_group.apes.beings[other];
        being* ry = &model_group.apes.beings[other];
        start = static_cast<uint8_t>(1 + rng() % 5);
        braincode_run(machine_group, mx->social[0].braincode, mx, awake, my,
                      my->social[0].braincode, start);
        model_braincode_run(model_group, rx->social[0].braincode, rx, awake, ry,
                            ry->social[0].braincode, start, cover);
        return;
    }
    int32_t a = static_cast<int32_t>(rng() % 12);
    uint8_t* mp = mx->social[a].braincode;
    uint8_t* mq = mx->social[0].braincode;
    uint8_t* rp = rx->social[a].braincode;
    uint8_t* rq = rx->social[0].braincode;
    if (kind == run_kind::own_program) {
        std::swap(mp, mq);
        std::swap(rp, rq);
    }
    braincode_run(machine_group, mp, mx, awake, mx, mq, start);
    model_braincode_run(model_group, rp, rx, awake, rx, rq, start, cover);
}

// Every kind of run, from a fresh random world each time and then for a few runs more on
// the same apes, so that programs rewritten by one run are run again.
TEST_F(BraincodeModel, MachineAgreesWithPlainReadingOnRandomWorlds) {
    std::mt19937 rng(77031);
    model_coverage cover;
    std::vector<being> machine;
    ape_array machine_group{};
    pass_context machine_pass{machine_group};
    for (int world = 0; world < 1500; world++) {
        random_world(rng, machine, machine_group);
        std::vector<being> model = machine;
        ape_array model_group = machine_group;
        model_group.beings = model.data();
        pass_context model_pass{model_group};
        for (int k = 0; k < 4; k++) {
            run_kind kind = static_cast<run_kind>(rng() % 4);
            run_both(kind, rng, machine_pass, model_pass, &cover);
            ASSERT_EQ(first_difference(machine, model), "")
                << "world " << world << ", run " << k << ", kind " << static_cast<int>(kind);
        }
    }
    // The comparison is only as good as what it reached: every instruction and every
    // selector many times, and the actions that call out of the machine.
    for (int op = 0; op < 30; op++) {
        EXPECT_GT(cover.opcode[op], 1000u) << "opcode " << op;
    }
    for (int s = 0; s < 25; s++) {
        EXPECT_GT(cover.sen2[s], 100u) << "SEN2 selector " << s;
    }
    for (int k = 0; k < 10; k++) {
        EXPECT_GT(cover.sen3[k], 100u) << "SEN3 sensor " << k;
    }
    for (int a = 0; a < 6; a++) {
        EXPECT_GT(cover.act[a], 100u) << "ACT " << a;
        EXPECT_GT(cover.act2[a], 100u) << "ACT2 " << a;
    }
    EXPECT_GT(cover.body_actions, 100u);
    EXPECT_GT(cover.searches_found, 100u);
    EXPECT_GT(cover.intentions, 10u);
    EXPECT_GT(cover.anecdotes, 10u);
    EXPECT_GT(cover.backward_jumps, 100u);
}

} // namespace
} // namespace kivaro
