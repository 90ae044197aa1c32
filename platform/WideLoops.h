#pragma once
// The one place that tells processors apart. On x86-64 the widest loops are
// built twice, for AVX2 and for the baseline, and the program picks one by
// the processor when it starts (the FIR also has AVX-512 code); elsewhere,
// and with -DHORAVEX_X86_DISPATCH=OFF, there is the baseline's only (on ARM
// that has NEON). No multiply is ever fused with an add, so every path gives
// the same values, bit for bit. A function built twice carries
// HORAVEX_WIDE_LOOPS on its declaration and its definition, both before its
// first use (clang's rule).
#if defined(__x86_64__) && !defined(HORAVEX_NO_X86_DISPATCH)
#define HORAVEX_X86_PATHS 1
#define HORAVEX_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define HORAVEX_X86_PATHS 0
#define HORAVEX_WIDE_LOOPS
#endif
