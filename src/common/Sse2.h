#pragma once

// SSE2 intrinsics where the processor is sure to have them: every x86-64 processor, and 32-bit
// builds that ask for them. Code that uses them keeps a plain form for other processors.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZEPHLIN_SSE2 1
#endif
