/*
 * Chooses between the vector sweep and the plain one and feeds apes to it. On the vector path the
 * apes that need a sweep queue up as brain pointers with matching weights. Full batches go out at
 * once, the remainder after the last ape.
 */
#include "sim/entity/brain_lanes.h"

namespace kivaro {

bool brain_path_available(brain_path path) {
    switch (path) {
    case brain_path::portable:
        return true;
    case brain_path::avx2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

brain_path brain_path_best() {
    return brain_path_available(brain_path::avx2) ? brain_path::avx2 : brain_path::portable;
}

void brain_cycle_run(simulation_group* group, being* first, uint32_t count, brain_path path,
                     uint32_t groups) {
    bool lanes = path == brain_path::avx2 && brain_path_available(brain_path::avx2);
    // A batch size of zero would never be reached, and the queue would run past its two arrays of
    // 32 entries.
    groups = groups < 1 ? 1 : (groups > brain_groups_most ? brain_groups_most : groups);
    uint32_t wide = brain_lanes * groups;
    uint8_t* brains[brain_lanes * brain_groups_most];
    brain_weights weights[brain_lanes * brain_groups_most];
    uint32_t waiting = 0;
    for (uint32_t k = 0; k < count; k++) {
        being* ape = first + k;
        brain_weights w = brain_cycle_weights(group, ape);
        if (brain_weights_identity(w)) {
            continue;
        }
        if (!lanes) {
            brain_update(ape->brain, w);
            continue;
        }
        brains[waiting] = ape->brain;
        weights[waiting] = w;
        if (++waiting == wide) {
            brain_lanes_sweep_avx2(brains, weights, groups);
            waiting = 0;
        }
    }
    // With 2 groups and 13 apes waiting, full is 1: entries 0..7 are swept together and 8..12
    // singly.
    uint32_t full = waiting / brain_lanes;
    if (full > 0) {
        brain_lanes_sweep_avx2(brains, weights, full);
    }
    for (uint32_t k = full * brain_lanes; k < waiting; k++) {
        brain_update(brains[k], weights[k]);
    }
}

} // namespace kivaro
