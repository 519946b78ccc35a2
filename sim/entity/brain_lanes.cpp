#include "sim/entity/brain_lanes.h"

#include <cstring>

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
    case brain_path::avx512:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

brain_path brain_path_best() {
    for (brain_path path : {brain_path::avx512, brain_path::avx2}) {
        if (brain_path_available(path)) {
            return path;
        }
    }
    return brain_path::portable;
}

namespace {

// The apes of one run that need a sweep, gathered into batches for the vector paths.
struct brain_batch {
    uint8_t* brains[brain_wide_lanes * brain_wide_groups_most];
    brain_weights weights[brain_wide_lanes * brain_wide_groups_most];
    uint32_t waiting = 0;
};

// A last group of eight with fewer apes than lanes: the empty lanes sweep brains of zeros
// of their own, which any weights leave zero, and are dropped.  A sweep of eight takes
// less than two apes one by one take.  The spare brains live on the stack for this call
// only, so the frame that holds them is this function's.
[[gnu::noinline]] void brain_sweep_padded(uint8_t* const* brains, const brain_weights* weights,
                                          uint32_t count) {
    alignas(64) uint8_t spare[brain_lanes - 1][brain_bytes];
    uint8_t* lanes[brain_lanes];
    brain_weights lane_weights[brain_lanes];
    for (uint32_t k = 0; k < brain_lanes; k++) {
        if (k < count) {
            lanes[k] = brains[k];
            lane_weights[k] = weights[k];
        } else {
            lanes[k] = spare[k - count];
            std::memset(lanes[k], 0, brain_bytes);
            lane_weights[k] = weights[0];
        }
    }
    brain_lanes_sweep_avx2(lanes, lane_weights, 1);
}

constexpr uint32_t brain_padded_least = 2; // fewer apes go one by one

// Sweeps what a batch holds at the end of a run: full groups of sixteen (on the wide
// path), then of eight, then the last few apes in one padded group of eight, or one by
// one where they are too few for that to pay.
void brain_batch_finish(brain_batch* batch, bool wide) {
    uint32_t done = 0;
    if (wide) {
        uint32_t full = batch->waiting / brain_wide_lanes;
        if (full > 0) {
            brain_lanes_sweep_avx512(batch->brains, batch->weights, full);
            done = full * brain_wide_lanes;
        }
    }
    uint32_t full = (batch->waiting - done) / brain_lanes;
    if (full > 0) {
        brain_lanes_sweep_avx2(batch->brains + done, batch->weights + done, full);
        done += full * brain_lanes;
    }
    if (batch->waiting - done >= brain_padded_least) {
        brain_sweep_padded(batch->brains + done, batch->weights + done, batch->waiting - done);
        done = batch->waiting;
    }
    for (uint32_t k = done; k < batch->waiting; k++) {
        brain_update(batch->brains[k], batch->weights[k]);
    }
    batch->waiting = 0;
}

} // namespace

void brain_cycle_run(const pass_context& pass, being* first, uint32_t count, brain_path path,
                     uint32_t groups) {
    if (!brain_path_available(path)) {
        path = brain_path_best();
        path = path == brain_path::avx512 ? brain_path::avx2 : path;
    }
    bool wide = path == brain_path::avx512;
    bool lanes = path != brain_path::portable;
    uint32_t most = wide ? brain_wide_groups_most : brain_groups_most;
    groups = groups < 1 ? 1 : (groups > most ? most : groups);
    uint32_t batch_size = (wide ? brain_wide_lanes : brain_lanes) * groups;
    brain_batch batch;
    for (uint32_t k = 0; k < count; k++) {
        being* ape = first + k;
        brain_weights w = brain_cycle_weights(pass.apes, ape);
        if (brain_weights_identity(w)) {
            continue;
        }
        if (!lanes) {
            brain_update(ape->brain, w);
            continue;
        }
        batch.brains[batch.waiting] = ape->brain;
        batch.weights[batch.waiting] = w;
        if (++batch.waiting == batch_size) {
            if (wide) {
                brain_lanes_sweep_avx512(batch.brains, batch.weights, groups);
            } else {
                brain_lanes_sweep_avx2(batch.brains, batch.weights, groups);
            }
            batch.waiting = 0;
        }
    }
    brain_batch_finish(&batch, wide);
}

} // namespace kivaro
