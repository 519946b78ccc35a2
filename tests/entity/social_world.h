// Apes made to meet: the flat world of ApeWorld with genomes whose genes are known, and a
// twin of the world to replay what a meeting should have done step by step.
#pragma once

#include "entity/ape_world.h"
#include "entity/draws.h"

#include "sim/entity/ape.h"
#include "sim/entity/social.h"

#include <functional>
#include <utility>
#include <vector>

namespace kivaro::test_world {

class SocialWorld : public ApeWorld {
  protected:
    // Every nucleotide of both copies is `n`, so every gene reads 5n: 10 for a male made
    // of 2s, 15 for a female made of 3s.
    static void uniform_genome(being* b, uint32_t n) {
        for (uint32_t& word : b->genetics) {
            word = n * 0x55555555u;
        }
    }

    // An ape of nucleotides `n` everywhere: male for 2, female for 3.
    being* ape_of(uint32_t n) {
        being* b = add_ape();
        uniform_genome(b, n);
        if (n == 3) {
            b->social[0].first_name[1] = static_cast<uint16_t>(768 + group.num);
        }
        return b;
    }

    // `other` carries `model`'s genome with `bits` bits of the unexpressed copies
    // flipped: its genes read alike, its kinship changes.
    static void genome_off_by(being* other, const being* model, int bits) {
        for (int w = 0; w < 4; w++) {
            other->genetics[w] = model->genetics[w];
        }
        for (int k = 0; k < bits; k++) {
            other->genetics[k / 16] ^= 1u << (16 + k % 16);
        }
    }

    // Entry `i` of `owner` names the ape with these name values.
    static social_graph_entry& name_entry(being* owner, int i, uint16_t first, uint16_t family) {
        social_graph_entry& e = owner->social[i];
        e.first_name[0] = ape_first_name_code(owner);
        e.family_name[0] = ape_family_name_code(owner);
        e.first_name[1] = first;
        e.family_name[1] = family;
        e.date[0] = world_land->date[0];
        e.date[1] = world_land->date[1];
        return e;
    }
    static social_graph_entry& name_entry(being* owner, int i, const being* other) {
        return name_entry(owner, i, ape_first_name_code(other), ape_family_name_code(other));
    }

    // Entries 1..5 of `owner` all hold its kin, so nobody else finds room.
    static void fill_with_kin(being* owner) {
        for (int i = social_first_ape; i <= social_last_ape; i++) {
            name_entry(owner, i, static_cast<uint16_t>(600 + i), static_cast<uint16_t>(7 * i))
                .relationship = static_cast<uint8_t>(social_kin_first + i);
        }
    }

    // A copy of the whole population with an ape array and a pass context of its own, for
    // replaying by hand.  The context points into the twin itself, so a twin is never
    // copied; assigning one takes over the other's apes and keeps its own context.
    struct twin {
        std::vector<being> apes;
        ape_array group{};
        pass_context pass{group};
        twin(const std::vector<being>& from, const ape_array& g) : apes(from), group(g) {
            group.beings = apes.data();
        }
        twin(const twin&) = delete;
        twin& operator=(twin&& other) {
            apes = std::move(other.apes);
            group = other.group;
            group.beings = apes.data();
            return *this;
        }
        being* at(const being* original, const std::vector<being>& from) {
            return &apes[static_cast<size_t>(original - from.data())];
        }
    };
    twin make_twin() const { return twin(apes, group); }
    being* in(twin& t, const being* b) const { return t.at(b, apes); }

    // The first of many well-spread streams whose next draws satisfy `wanted`.
    static std::vector<uint16_t>
    seed_where(int n, const std::function<bool(const std::vector<uint16_t>&)>& wanted) {
        for (const std::vector<uint16_t>& s : test_streams::spread_seeds(4000)) {
            if (wanted(test_streams::draws(s.data(), n))) {
                return s;
            }
        }
        ADD_FAILURE() << "no stream draws as wanted";
        return {0, 0};
    }
    static void set_seed(being* b, const std::vector<uint16_t>& s) {
        b->seed[0] = s[0];
        b->seed[1] = s[1];
    }
};

} // namespace kivaro::test_world
