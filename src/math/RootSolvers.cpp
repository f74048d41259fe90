#include "math/RootSolvers.h"

#include "math/MathTolerances.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int SolveCubic(double a, double b, double c, double& x0, double& x1, double& x2)
{
    const double a3 = a / 3.0;
    const double p = b / 3.0 - a3 * a3;
    const double q = a3 * a3 * a3 - a3 * b / 2.0 + c / 2.0;
    const double d = q * q + p * p * p;

    if (d > 0.0)
    {
        // Both sqrt(D) - q and -sqrt(D) - q are cubes of a Cardano term; the one
        // away from zero keeps u - p/u exact (sqrt(D) - q is 0 for x^3 + 8).
        const double s = q > 0.0 ? -std::sqrt(d) - q : std::sqrt(d) - q;
        const double u = std::cbrt(s);
        x0 = u - p / u - a3;
        return 1;
    }

    const double r = std::sqrt(-p * p * p);
    if (r == 0.0)
    {
        // p = q = 0: a triple root.
        x0 = x1 = x2 = -a3;
        return 3;
    }
    // Rounding can put -q/r just outside [-1, 1] when D is about 0.
    const double phi = std::acos(std::clamp(-q / r, -1.0, 1.0));
    // The cube root of r is sqrt(-p) (p < 0 here), and rootR - p / rootR is then
    // twice it: one square root instead of a cube root and a division.
    const double m = 2.0 * std::sqrt(-p);
    // cos((phi + 2 pi k) / 3) for k = 1, 2 from the cosine and sine of phi / 3:
    // one sine and cosine pair instead of three cosines.
    const double c0 = std::cos(phi / 3.0);
    const double s0 = std::sin(phi / 3.0);
    constexpr double kHalfSqrt3 = 0.86602540378443864676;
    x0 = m * c0 - a3;
    x1 = m * (-0.5 * c0 - kHalfSqrt3 * s0) - a3;
    x2 = m * (-0.5 * c0 + kHalfSqrt3 * s0) - a3;
    return 3;
}

int SolveQuadratic(float a, float b, float c, float& x0, float& x1)
{
    if (std::fabs(a) < kQuadraticEpsilon)
    {
        if (std::fabs(b) > kQuadraticEpsilon)
        {
            x0 = -c / b;
            return 1;
        }
        return 0;
    }
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f)
        return 0;
    const float root = std::sqrt(d);
    const float half = 0.5f / a;
    x0 = (root - b) * half;
    x1 = (-root - b) * half;
    return 2;
}
