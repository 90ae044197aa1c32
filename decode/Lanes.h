#pragma once
// Maxima over many floats in vectors of four lanes: plain vector arithmetic,
// which every target lowers to its own instructions (SSE, NEON). A maximum
// does not depend on the order it is taken in.
#include <cstring>

namespace decode::lanes {

using Four = float __attribute__((vector_size(16)));

inline Four Load(const float* p) {
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float Largest(Four v) {
    float best = v[0];
    for (int j = 1; j < 4; ++j)
        best = best > v[j] ? best : v[j];
    return best;
}

// max over i < n of a[i] (n a multiple of 8, at least 8).
inline float MaxOf(const float* a, int n) {
    Four m0 = Load(a), m1 = Load(a + 4);
    for (int i = 8; i < n; i += 8) {
        const Four v0 = Load(a + i), v1 = Load(a + i + 4);
        m0 = m0 > v0 ? m0 : v0;
        m1 = m1 > v1 ? m1 : v1;
    }
    return Largest(m0 > m1 ? m0 : m1);
}

// max over i < n of a[i] + b[i] (n a multiple of 8, at least 8).
inline float MaxOfSums(const float* __restrict a, const float* __restrict b, int n) {
    Four m0 = Load(a) + Load(b), m1 = Load(a + 4) + Load(b + 4);
    for (int i = 8; i < n; i += 8) {
        const Four v0 = Load(a + i) + Load(b + i), v1 = Load(a + i + 4) + Load(b + i + 4);
        m0 = m0 > v0 ? m0 : v0;
        m1 = m1 > v1 ? m1 : v1;
    }
    return Largest(m0 > m1 ? m0 : m1);
}

}  // namespace decode::lanes
