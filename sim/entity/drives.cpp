#include "sim/entity/drives.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivaro {

namespace {

constexpr uint8_t drive_full = 255;

void drive_rise(being* ape, int index) {
    if (ape->drives[index] < drive_full) {
        ape->drives[index]++;
    }
}

void drive_fall(being* ape, int index) {
    if (ape->drives[index] > 0) {
        ape->drives[index]--;
    }
}

// Squared distance between two apes' locations, in location units (no wrap: apes far
// apart across an edge are not company; at most 2 × 32,766², which a signed 32-bit count
// would hold).
int64_t squared_distance(const being* a, const being* b) {
    // Widened first: two squared differences of up to 65535 add up to more than 32 bits hold.
    int64_t dx = int64_t{a->location[0]} - b->location[0];
    int64_t dy = int64_t{a->location[1]} - b->location[1];
    return dx * dx + dy * dy;
}

// The same count as the loop over the records in `drives_social`, over the packed places
// of the pass: one short array rather than a record 69 KB from the last.  A difference of
// more than 133 in either axis is out of range whatever the other, so each is first held
// to 134 (whose square alone is out of range) and the sum of squares fits in 32 bits.
// Four places at a time in 16-bit halves where every coordinate is below 32,768, as on
// the map: there a difference is exact in 16 bits.
int32_t company_in_places(const being* ape, const pass_context& pass) {
    constexpr int32_t past = 134;
    static_assert(past * past > sight_range_squared);
    static_assert((past - 1) * (past - 1) <= sight_range_squared);
    int32_t x = ape->location[0];
    int32_t y = ape->location[1];
    const uint32_t* places = pass.places;
    int32_t near = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    uint32_t own = ape_place_of(ape);
    if ((own & 0x80008000u) == 0) {
        const __m128i observer = _mm_set1_epi32(static_cast<int32_t>(own));
        const __m128i zero = _mm_setzero_si128();
        const __m128i bound = _mm_set1_epi16(past);
        const __m128i range = _mm_set1_epi32(static_cast<int32_t>(sight_range_squared));
        const __m128i high_bits = _mm_set1_epi32(static_cast<int32_t>(0x80008000u));
        for (; i + 4 <= pass.apes.num; i += 4) {
            __m128i place = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(place, high_bits), zero)) !=
                0xffff) {
                break; // a coordinate off the map: the rest one by one
            }
            __m128i d = _mm_sub_epi16(observer, place);
            d = _mm_min_epi16(_mm_max_epi16(d, _mm_sub_epi16(zero, d)), bound);
            __m128i far = _mm_cmpgt_epi32(_mm_madd_epi16(d, d), range);
            // Four minus the bits set in the 4-bit mask, read from a table of nibbles.
            auto mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(far)));
            near += static_cast<int32_t>((0x0112122312232334ull >> (4 * mask)) & 15);
        }
    }
#endif
    for (; i < pass.apes.num; i++) {
        int32_t dx = static_cast<int32_t>(places[i] & 0xffff) - x;
        int32_t dy = static_cast<int32_t>(places[i] >> 16) - y;
        dx = dx < 0 ? -dx : dx;
        dy = dy < 0 ? -dy : dy;
        dx = dx < past ? dx : past;
        dy = dy < past ? dy : past;
        near += dx * dx + dy * dy <= sight_range_squared ? 1 : 0;
    }
    // The ape itself was counted, at distance 0.
    auto self = ape - pass.apes.beings;
    return near - (self >= 0 && self < static_cast<int64_t>(pass.apes.num) ? 1 : 0);
}

void goal_set_mate(being* ape, uint16_t first, uint16_t family, const pass_context& pass) {
    ape->goal[0] = goal_mate;
    ape->goal[1] = first;
    ape->goal[2] = family;
    ape->goal[3] = goal_mate_minutes;
    episodic_store(pass, ape, event_seek_mate, drives_search_affect, ape_first_name_code(ape),
                   ape_family_name_code(ape), first, family, 0, 0);
}

} // namespace

void drives_cycle(const pass_context& pass, being* ape) {
    if (ape->stored_energy < drives_hungry_energy) {
        drive_rise(ape, drive_hunger);
        drive_fall(ape, drive_sex);
    } else {
        drive_fall(ape, drive_hunger);
    }

    drives_social(ape, pass);
    drives_sex(ape, ape_awake_level(pass.apes, ape), pass);

    if (ape->velocity > drives_tiring_velocity) {
        drive_rise(ape, drive_fatigue);
        if ((ape->macro_state & state_swimming) != 0) {
            drive_rise(ape, drive_fatigue);
        }
        drive_fall(ape, drive_sex);
    } else {
        drive_fall(ape, drive_fatigue);
    }
}

void drives_social(being* ape, const pass_context& pass) {
    int32_t near = pass.places != nullptr ? company_in_places(ape, pass) : 0;
    for (uint32_t i = 0; pass.places == nullptr && i < pass.apes.num; i++) {
        const being* other = &pass.apes.beings[i];
        if (other != ape && squared_distance(ape, other) <= sight_range_squared) {
            near++;
        }
    }
    int32_t crowding = ape->crowding;
    if (near < crowding) {
        drive_rise(ape, drive_social);
        crowding--;
    } else {
        drive_fall(ape, drive_social);
    }
    // Compared with the count as it stands after the fall above.
    if (near > crowding) {
        crowding++;
    }
    if (crowding < crowding_min) {
        crowding = crowding_min;
    }
    if (crowding > crowding_max) {
        crowding = crowding_max;
    }
    ape->crowding = static_cast<uint8_t>(crowding);
}

void drives_sex(being* ape, uint8_t awake_level, const pass_context& pass) {
    if (land_days(pass.apes.land->date) - land_days(ape->date_of_birth) <= drives_adult_days) {
        return;
    }
    if (awake_level == awake_asleep) {
        drive_fall(ape, drive_sex);
    } else {
        drive_rise(ape, drive_sex);
        if (ape->drives[drive_sex] > drives_mate_threshold && ape->goal[0] == goal_none &&
            drives_mate_searcher(ape)) {
            drives_mate_search(ape, pass);
        }
        if (ape->date_of_conception[0] != 0 || ape->date_of_conception[1] != 0) {
            if (ape->drives[drive_sex] >= drives_pregnant_floor) {
                drive_fall(ape, drive_sex);
            }
        }
    }
    if (ape->drives[drive_sex] < drives_mate_threshold && ape->goal[0] == goal_mate) {
        ape->goal[0] = goal_none;
    }
}

int32_t drives_mate_search(being* ape, const pass_context& pass) {
    uint16_t own_first = ape_first_name_code(ape);
    uint16_t own_family = ape_family_name_code(ape);
    for (const episodic_memory_entry& episode : ape->episodic) {
        if (episode.event == event_mate && episode.first_name[0] == own_first &&
            episode.family_name[0] == own_family) {
            goal_set_mate(ape, episode.first_name[1], episode.family_name[1], pass);
            return 1;
        }
    }
    int32_t chosen = -1;
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        const social_graph_entry& entry = ape->social[i];
        if (social_entry_empty(&entry) || entry.attraction == 0) {
            continue;
        }
        if (chosen < 0 || entry.attraction > ape->social[chosen].attraction) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        return 0;
    }
    goal_set_mate(ape, ape->social[chosen].first_name[1], ape->social[chosen].family_name[1], pass);
    return 1;
}

bool drives_mate_searcher(const being* ape) {
    // The genome picks its own position to read: values 2 and 3 give 1 + 8 + 3 = 12, and
    // nucleotide 12 decides.
    uint32_t position = 1 + 4 * nucleotide(ape->genetics, 29) + nucleotide(ape->genetics, 17);
    return (nucleotide(ape->genetics, position) & 1) != 0;
}

} // namespace kivaro
