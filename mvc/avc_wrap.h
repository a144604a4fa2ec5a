#pragma once
// 32-bit arithmetic that wraps instead of overflowing. The kernels use it
// where outside data (coefficient levels, weights) could push a signed
// value past its range: the result is then some value, never undefined
// behaviour, and vector code that wraps in its lanes gives the same bits.

#include <cstdint>

inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

inline int32_t wrapSub(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) - uint32_t(b));
}

inline int32_t wrapMul(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) * uint32_t(b));
}

// a << n for 0 <= n < 32, also for negative a.
inline int32_t wrapShl(int32_t a, int n)
{
    return int32_t(uint32_t(a) << n);
}
