#pragma once
// Loops the compiler may widen to the processor's vectors: on x86-64 a copy
// for AVX2 beside the baseline one, picked when the program starts. No
// multiply is ever fused with an add, so every copy gives the same values,
// bit for bit. Elsewhere (ARM's baseline has NEON) there is one copy.
#if defined(__x86_64__)
#define HORAVEX_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define HORAVEX_WIDE_LOOPS
#endif
