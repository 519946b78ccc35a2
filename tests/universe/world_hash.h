// The whole state of a world as one SHA-256: the land, the remains ring and every ape
// slot of the block, then the counts, the cycle-rate counters and the selection.  Two worlds with
// the same hash are the same world, bit for bit.
#pragma once

#include "sim/universe/sim.h"

#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace kivaro {

inline std::string world_hash(const world* w) {
    const ape_array& g = w->apes;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // From the land to the end of the ape array: the frames in front are drawing, not world.
    const uint8_t* first = reinterpret_cast<const uint8_t*>(g.land);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(g.beings + g.max);
    EVP_DigestUpdate(context, first, static_cast<size_t>(end - first));
    const sim_cycle_rate& rate = w->rate;
    const int64_t fields[] = {g.num,
                              g.max,
                              rate.real_time,
                              rate.last_time,
                              rate.delta_cycles,
                              rate.count_cycles,
                              ape_select_index(g)};
    EVP_DigestUpdate(context, fields, sizeof(fields));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; i++) {
        std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
        text += hex;
    }
    return text;
}

} // namespace kivaro
