#include "math/GradientNoise.h"

#include <cmath>
#include <cstdint>

namespace
{

#define GANNET_NOISE_PERMUTATION                                                                                \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37,  \
        240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57,  \
        177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166,  \
        77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, \
        54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188,    \
        159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, \
        82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2,    \
        44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224,   \
        232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81,  \
        51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50,    \
        45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61,    \
        156, 180

inline float Fade(float t)
{
    return ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t;
}

// The gradient of the hash's low four bits: with k = hash & 15, a is dx for k
// below 8 and dy otherwise, b is dy for k below 4, dx for 12 and 14 and 0
// otherwise, and bits 0 and 1 negate a and b. Written as the coefficients of
// dx and dy per k, so that random hashes cost no mispredicted branches.
struct GradientRow
{
    float x, y;
};
constexpr GradientRow MakeGradientRow(int k)
{
    const float sa = (k & 1) ? -1.0f : 1.0f;
    const float sb = (k & 2) ? -1.0f : 1.0f;
    GradientRow row{0.0f, 0.0f};
    (k < 8 ? row.x : row.y) += sa;
    if (k < 4)
        row.y += sb;
    else if (k == 12 || k == 14)
        row.x += sb;
    return row;
}
constexpr GradientRow kGradients[16] = {
    MakeGradientRow(0),  MakeGradientRow(1),  MakeGradientRow(2),  MakeGradientRow(3),
    MakeGradientRow(4),  MakeGradientRow(5),  MakeGradientRow(6),  MakeGradientRow(7),
    MakeGradientRow(8),  MakeGradientRow(9),  MakeGradientRow(10), MakeGradientRow(11),
    MakeGradientRow(12), MakeGradientRow(13), MakeGradientRow(14), MakeGradientRow(15)};

inline float Gradient(int hash, float dx, float dy)
{
    const GradientRow& g = kGradients[hash & 15];
    return g.x * dx + g.y * dy;
}

// From 2^23 on every float is a whole number.
constexpr float kFirstWholeFloat = 8388608.0f;

// |v|, reduced modulo 256 when it is too large to have a fraction: the noise
// repeats every 256 units, so the value keeps its meaning while the integer
// part always fits an int. NaN and infinity come out as NaN.
inline float Reduce(float v)
{
    const float a = std::fabs(v);
    return a < kFirstWholeFloat ? a : std::fmod(a, 256.0f);
}

} // namespace

const uint8_t NoisePermutationTable[512] = {GANNET_NOISE_PERMUTATION, GANNET_NOISE_PERMUTATION};

float PerlinNoise2D(float x, float y)
{
    x = Reduce(x);
    y = Reduce(y);
    if (std::isnan(x) || std::isnan(y)) [[unlikely]]
        return 0.0f;
    const int ix = int(x);
    const int iy = int(y);
    const int X = ix & 255;
    const int Y = iy & 255;
    const float rx = x - float(ix);
    const float ry = y - float(iy);
    const float fx = rx < 1.0f ? rx : 1.0f;
    const float fy = ry < 1.0f ? ry : 1.0f;
    const float u = Fade(fx);
    const float v = Fade(fy);
    const uint8_t* P = NoisePermutationTable;
    const int A = P[X] + Y;
    const int B = P[X + 1] + Y;
    const float g00 = Gradient(P[P[A]], fx, fy);
    const float g10 = Gradient(P[P[B]], fx - 1.0f, fy);
    const float g01 = Gradient(P[P[A + 1]], fx, fy - 1.0f);
    const float g11 = Gradient(P[P[B + 1]], fx - 1.0f, fy - 1.0f);
    const float bottom = g00 + u * (g10 - g00);
    const float top = g01 + u * (g11 - g01);
    return bottom + v * (top - bottom);
}
