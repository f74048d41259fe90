/*
 * Gives scripts native maths on vectors, quaternions, matrices, bounds and single numbers. Each
 * entry point takes its larger arguments by pointer, dereferences them without a null check and
 * hands the work to the maths library or to the small helpers at the top, which clamp, normalise
 * or reject degenerate input. Results come back through out pointers or as plain return values,
 * with booleans passed through ScriptBoolResult. The functions keep no state between calls. One
 * macro list at the end pairs script names with functions, and RegisterMathBindings hands the
 * resulting table over.
 */
#include "bindings/MathBindings.h"

#include "core/log/LogMessage.h"
#include "images/HalfConversion.h"
#include "math/Color.h"
#include "math/MathTolerances.h"
#include "math/GradientNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const char kLookRotationZeroText[] = "The viewing vector of a look rotation is zero";

namespace
{

// Euler angles cross in radians in this order.
constexpr RotationOrder kScriptRotationOrder = RotationOrder(4);
// Multiplying by this turns degrees into radians: 180 becomes kPi.
constexpr float kDegreesToRadians = kPi / 180.0f;

// Used by the clamped interpolations, so t = 1.5 gives the same result as t = 1. The unclamped
// ones skip it.
float Clamp01(float t)
{
    return std::clamp(t, 0.0f, 1.0f);
}

// A quaternion too short to have a reliable direction becomes the identity, which also keeps the
// division below from blowing up.
Quaternion NormalizeOrIdentity(const Quaternion& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (length < kNormalizeEpsilon)
        return Quaternion::Identity();
    return q * (1.0f / length);
}

// Blends the components in a straight line and rescales to length 1. This is cheaper than a slerp,
// but the turn does not run at an even speed over t.
Quaternion Lerp(const Quaternion& a, Quaternion b, float t)
{
    // b and -b are the same rotation. Flipping b when the dot product is negative makes the blend
    // take the shorter way round.
    if (Dot(a, b) < 0.0f)
        b = -b;
    const Quaternion c = a + (b - a) * t;
    // Relies on unit inputs. With the dot product not negative, the line through a and b then
    // stays at least about 0.707 from zero for every t, so the square root is not zero.
    return c * (1.0f / std::sqrt(Dot(c, c)));
}

Quaternion FromAngleAxis(float angle, const Vector3& axis)
{
    // The axis may have any length, because its length is divided out in s. Axis (0, 2, 0) with
    // angle pi gives s = 1 / 2, so y = 1 and w = 0.
    const float length = axis.Magnitude();
    // Written as a negated greater-than so that a NaN length also ends in the identity.
    if (!(length > kNormalizeEpsilon))
        return Quaternion::Identity();
    const float s = std::sin(angle * 0.5f) / length;
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

} // namespace

// ---- vectors ----

void VectorSlerp(const Vector3* a, const Vector3* b, float t, Vector3* out)
{
    *out = Vector3Slerp(*a, *b, Clamp01(t));
}

// t goes through as given, so values outside 0 to 1 reach Vector3Slerp.
void VectorSlerpUnclamped(const Vector3* a, const Vector3* b, float t, Vector3* out)
{
    *out = Vector3Slerp(*a, *b, t);
}

// Both vectors are input and output: the caller's own values are overwritten.
void VectorOrthoNormalize2(Vector3* normal, Vector3* tangent)
{
    OrthoNormalize(*normal, *tangent);
}

void VectorOrthoNormalize3(Vector3* normal, Vector3* tangent, Vector3* binormal)
{
    OrthoNormalize(*normal, *tangent, *binormal);
}

void VectorRotateTowards(const Vector3* current, const Vector3* target, float maxRadians, float maxMagnitude,
                         Vector3* out)
{
    *out = RotateTowards(*current, *target, maxRadians, maxMagnitude);
}

// ---- quaternions ----

void QuaternionFromTo(const Vector3* from, const Vector3* to, Quaternion* out)
{
    *out = FromToRotation(*from, *to);
}

void QuaternionSlerpClamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out)
{
    *out = QuaternionSlerp(*a, *b, Clamp01(t));
}

void QuaternionSlerpUnclamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out)
{
    *out = QuaternionSlerp(*a, *b, t);
}

void QuaternionLerpClamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out)
{
    *out = Lerp(*a, *b, Clamp01(t));
}

void QuaternionLerpUnclamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out)
{
    *out = Lerp(*a, *b, t);
}

// The conjugate equals the inverse only for a unit quaternion. For other lengths, q times this
// result has the squared length of q as its w, not 1.
void QuaternionInverse(const Quaternion* q, Quaternion* out)
{
    // The conjugate, not normalised: only the sign bits of x, y and z change.
    *out = Conjugate(*q);
}

// The angles must already be in radians, as nothing is converted here. QuaternionToEulerAngles
// uses the same rotation order, which the two must share for a round trip.
void QuaternionFromEuler(const Vector3* radians, Quaternion* out)
{
    *out = EulerToQuaternion(*radians, kScriptRotationOrder);
}

// Normalises first, so a quaternion of near zero length yields the angles of the identity.
void QuaternionToEulerAngles(const Quaternion* q, Vector3* out)
{
    *out = QuaternionToEuler(NormalizeOrIdentity(*q), kScriptRotationOrder);
}

// Tries three answers in turn: a full look rotation, a turn that ignores up, and the identity with
// a logged message. Each path writes out.
void QuaternionLook(const Vector3* forward, const Vector3* up, Quaternion* out)
{
    // A local result keeps out untouched until LookRotation reports success.
    Quaternion result;
    if (LookRotation(*forward, *up, result))
    {
        *out = result;
        return;
    }
    const float length = forward->Magnitude();
    // Guards the division by length. A zero or NaN forward fails this test and falls through to
    // the message.
    if (length > kNormalizeEpsilon)
    {
        // No usable up: the shortest turn of the fallback axis onto forward.
        *out = FromToRotation(kScriptLookFallbackAxis, *forward / length);
        return;
    }
    LogMessage(kLookRotationZeroText, 0, __FILE__, kLookRotationZeroLine, 4);
    *out = Quaternion::Identity();
}

void QuaternionAngleAxisRadians(float angle, const Vector3* axis, Quaternion* out)
{
    *out = FromAngleAxis(angle, *axis);
}

void QuaternionAngleAxisDegrees(float degrees, const Vector3* axis, Quaternion* out)
{
    *out = FromAngleAxis(degrees * kDegreesToRadians, *axis);
}

// Inverts the half-angle form: w is the cosine of half the angle, and x, y, z are the axis times
// its sine. For w = 0.5 the angle is 2 pi / 3 and s is about 1.155.
void QuaternionToAngleAxisRadians(const Quaternion* q, Vector3* axis, float* angle)
{
    const Quaternion n = NormalizeOrIdentity(*q);
    // Rounding can leave a normalised w just outside -1 to 1, where acos would return NaN.
    const float w = std::clamp(n.w, -1.0f, 1.0f);
    *angle = 2.0f * std::acos(w);
    // With almost no turn the sine is near zero and the axis cannot be recovered, so a fixed
    // default stands in.
    if (std::fabs(*angle) <= kNormalizeEpsilon)
    {
        *axis = kScriptDefaultAxis;
        return;
    }
    const float s = 1.0f / std::sqrt(1.0f - w * w);
    *axis = Vector3(n.x * s, n.y * s, n.z * s);
}

// ---- matrices ----

uint8_t MatrixInverse(const Matrix4x4* m, Matrix4x4* out)
{
    // The copy and the local inverse let m and out be the same matrix. out is written even when
    // the matrix cannot be inverted, so callers must check the result.
    const Matrix4x4 copy = *m;
    Matrix4x4 inverse;
    const bool invertible = copy.Invert(inverse);
    *out = inverse;
    return ScriptBoolResult(invertible);
}

// Unlike MatrixInverse, this works straight from m into out with no copies between.
uint8_t MatrixInverseDirect(const Matrix4x4* m, Matrix4x4* out)
{
    return ScriptBoolResult(m->Invert(*out));
}

void MatrixTranspose(const Matrix4x4* m, Matrix4x4* out)
{
    // Working on a copy leaves m unchanged, unless out points to the same matrix, which also
    // works.
    Matrix4x4 copy = *m;
    *out = copy.Transpose();
}

uint8_t MatrixIsIdentity(const Matrix4x4* m)
{
    // Compares within a tolerance, so small rounding errors still count as identity.
    return ScriptBoolResult(m->IsIdentity(kNormalizeEpsilon));
}

float MatrixDeterminant(const Matrix4x4* m)
{
    return m->Determinant();
}

void MatrixTRS(const Vector3* position, const Quaternion* rotation, const Vector3* scale, Matrix4x4* out)
{
    out->SetTRS(*position, *rotation, *scale);
}

void MatrixOrtho(float left, float right, float bottom, float top, float zNear, float zFar, Matrix4x4* out)
{
    out->SetOrtho(left, right, bottom, top, zNear, zFar);
}

void MatrixPerspective(float fieldOfView, float aspect, float zNear, float zFar, Matrix4x4* out)
{
    out->SetPerspective(fieldOfView, aspect, zNear, zFar);
}

// ---- bounds ----

uint8_t BoundsContains(const AABB* bounds, const Vector3* point)
{
    return ScriptBoolResult(AABB::Contains(*bounds, *point));
}

float BoundsSqrDistance(const AABB* bounds, const Vector3* point)
{
    return SqrDistancePointAABB(*point, *bounds);
}

uint8_t BoundsIntersectRay(const Ray* ray, const AABB* bounds, float* distance)
{
    return ScriptBoolResult(IntersectRayAABB(*ray, *bounds, *distance));
}

void BoundsClosestPoint(const AABB* bounds, const Vector3* point, Vector3* out)
{
    // ClosestPointOnAABB also yields a squared distance, which is dropped here. BoundsSqrDistance
    // serves callers who need it.
    float sqrDistance = 0.0f;
    ClosestPointOnAABB(*point, *bounds, *out, sqrDistance);
}

// ---- scalars ----

uint32_t ScalarClosestPowerOfTwo(uint32_t value)
{
    if (value == 0)
        return 0;
    // Above 2^31 the next power does not fit 32 bits; 2^31 is the closest one that does.
    if (value > 0x80000000u)
        return 0x80000000u;
    // Subtracting 1 first keeps exact powers as they are: 8 becomes 7, then 8 again. Zero has
    // already returned, so this cannot wrap.
    uint64_t p = uint64_t(value) - 1;
    // These shifts copy the highest set bit into every lower one, so adding 1 gives the next
    // power. For value 5: 4 becomes 6, then 7, then 8.
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1;
    const uint64_t half = p / 2;
    // Picks the nearer neighbour, and a tie goes up. 5 is 1 from 4 and 3 from 8, so it gives 4,
    // while 6 is 2 from both and gives 8.
    return uint32_t(uint64_t(value) - half < p - uint64_t(value) ? half : p);
}

// Taking 1 away flips the lowest set bit and those below it, so a single-bit value leaves nothing
// in common: 8 & 7 is 0, but 6 & 5 is 4. Zero also yields true.
uint8_t ScalarIsPowerOfTwo(uint32_t value)
{
    return ScriptBoolResult((value & (value - 1)) == 0);
}

float ScalarGammaToLinear(float value)
{
    return SrgbToLinear(value);
}

float ScalarLinearToGamma(float value)
{
    return LinearToSrgb(value);
}

uint16_t ScalarFloatToHalf(float value)
{
    return FloatToHalf(value);
}

float ScalarHalfToFloat(uint16_t value)
{
    return HalfToFloat(value);
}

float ScalarNoise2D(float x, float y)
{
    // The offset is added before the division, so it is in the units of the raw noise.
    return (PerlinNoise2D(x, y) + kScriptNoiseOffset) / kScriptNoiseScale;
}

namespace
{

// The single list of bindings. Expanding it twice keeps names and functions at matching indexes,
// so a new binding needs one row here and no other edit to the arrays.
#define MATH_BINDINGS(X)                                                                                         \
    X("GannetCore.EngineMath::Vector3Slerp", VectorSlerp)                                                       \
    X("GannetCore.EngineMath::Vector3SlerpUnclamped", VectorSlerpUnclamped)                                     \
    X("GannetCore.EngineMath::OrthoNormalize2", VectorOrthoNormalize2)                                          \
    X("GannetCore.EngineMath::OrthoNormalize3", VectorOrthoNormalize3)                                          \
    X("GannetCore.EngineMath::Vector3RotateTowards", VectorRotateTowards)                                       \
    X("GannetCore.EngineMath::FromToRotation", QuaternionFromTo)                                                \
    X("GannetCore.EngineMath::QuaternionSlerp", QuaternionSlerpClamped)                                         \
    X("GannetCore.EngineMath::QuaternionSlerpUnclamped", QuaternionSlerpUnclamped)                              \
    X("GannetCore.EngineMath::QuaternionLerp", QuaternionLerpClamped)                                           \
    X("GannetCore.EngineMath::QuaternionLerpUnclamped", QuaternionLerpUnclamped)                                \
    X("GannetCore.EngineMath::QuaternionInverse", QuaternionInverse)                                            \
    X("GannetCore.EngineMath::QuaternionFromEulerRadians", QuaternionFromEuler)                                 \
    X("GannetCore.EngineMath::QuaternionToEulerRadians", QuaternionToEulerAngles)                               \
    X("GannetCore.EngineMath::LookRotation", QuaternionLook)                                                    \
    X("GannetCore.EngineMath::AngleAxisRadians", QuaternionAngleAxisRadians)                                    \
    X("GannetCore.EngineMath::AngleAxis", QuaternionAngleAxisDegrees)                                           \
    X("GannetCore.EngineMath::ToAngleAxisRadians", QuaternionToAngleAxisRadians)                                \
    X("GannetCore.EngineMath::MatrixInverse", MatrixInverse)                                                    \
    X("GannetCore.EngineMath::MatrixInvert", MatrixInverseDirect)                                               \
    X("GannetCore.EngineMath::MatrixTranspose", MatrixTranspose)                                                \
    X("GannetCore.EngineMath::MatrixIsIdentity", MatrixIsIdentity)                                              \
    X("GannetCore.EngineMath::MatrixDeterminant", MatrixDeterminant)                                            \
    X("GannetCore.EngineMath::MatrixTRS", MatrixTRS)                                                            \
    X("GannetCore.EngineMath::MatrixOrtho", MatrixOrtho)                                                        \
    X("GannetCore.EngineMath::MatrixPerspective", MatrixPerspective)                                            \
    X("GannetCore.EngineMath::BoundsContains", BoundsContains)                                                  \
    X("GannetCore.EngineMath::BoundsSqrDistance", BoundsSqrDistance)                                            \
    X("GannetCore.EngineMath::BoundsIntersectRay", BoundsIntersectRay)                                          \
    X("GannetCore.EngineMath::BoundsClosestPoint", BoundsClosestPoint)                                          \
    X("GannetCore.EngineMath::ClosestPowerOfTwo", ScalarClosestPowerOfTwo)                                      \
    X("GannetCore.EngineMath::IsPowerOfTwo", ScalarIsPowerOfTwo)                                                \
    X("GannetCore.EngineMath::GammaToLinearSpace", ScalarGammaToLinear)                                         \
    X("GannetCore.EngineMath::LinearToGammaSpace", ScalarLinearToGamma)                                         \
    X("GannetCore.EngineMath::FloatToHalf", ScalarFloatToHalf)                                                  \
    X("GannetCore.EngineMath::HalfToFloat", ScalarHalfToFloat)                                                  \
    X("GannetCore.EngineMath::PerlinNoise", ScalarNoise2D)

#define BINDING_NAME(name, function) name,
// The function is a template argument, so each row gets its own instantiation of
// ScriptNativeMethod.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Each row ends in its own comma, so the closing nullptr follows directly and marks the end. Both
// arrays have the same length.
const char* const kMathNames[] = {MATH_BINDINGS(BINDING_NAME) nullptr};
const void* const kMathFunctions[] = {MATH_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kMathBindings = {kMathNames, kMathFunctions};

void RegisterMathBindings()
{
    RegisterScriptBindingTable(kMathBindings);
}
