#pragma once

#include "math/Matrix4x4.h"

#include <xmmintrin.h>

// Column-major 4x4 matrices held as four column registers, for kernels that
// chain several products without going through memory.
struct MatrixRegisters
{
    __m128 c[4];
};

inline MatrixRegisters LoadMatrixRegisters(const Matrix4x4& m)
{
    return {{_mm_loadu_ps(m.m_Data), _mm_loadu_ps(m.m_Data + 4), _mm_loadu_ps(m.m_Data + 8),
             _mm_loadu_ps(m.m_Data + 12)}};
}

inline void StoreMatrixRegisters(const MatrixRegisters& m, Matrix4x4& out)
{
    for (int i = 0; i < 4; ++i)
        _mm_storeu_ps(out.m_Data + i * 4, m.c[i]);
}

// a * b (b applied first).
inline MatrixRegisters MultiplyMatrices4x4InRegisters(const MatrixRegisters& a, const MatrixRegisters& b)
{
    MatrixRegisters r;
    for (int i = 0; i < 4; ++i)
    {
        const __m128 column = b.c[i];
        __m128 v = _mm_mul_ps(a.c[0], _mm_shuffle_ps(column, column, _MM_SHUFFLE(0, 0, 0, 0)));
        v = _mm_add_ps(v, _mm_mul_ps(a.c[1], _mm_shuffle_ps(column, column, _MM_SHUFFLE(1, 1, 1, 1))));
        v = _mm_add_ps(v, _mm_mul_ps(a.c[2], _mm_shuffle_ps(column, column, _MM_SHUFFLE(2, 2, 2, 2))));
        v = _mm_add_ps(v, _mm_mul_ps(a.c[3], _mm_shuffle_ps(column, column, _MM_SHUFFLE(3, 3, 3, 3))));
        r.c[i] = v;
    }
    return r;
}
