#pragma once

#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Ray.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The vector, quaternion, matrix, bounds and scalar operations scripts take
// from the engine, so that managed code gets the engine's own results. Values
// cross by address, results through an out address; nothing raises.
extern const ScriptBindingTable kMathBindings;
void RegisterMathBindings();

// The two-dimensional noise binding answers (noise + offset) / scale, about 0..1.
constexpr float kScriptNoiseOffset = 1.0f;
constexpr float kScriptNoiseScale = 2.0f;
// The axis a rotation by (almost) nothing reports.
inline constexpr Vector3 kScriptDefaultAxis{1.0f, 0.0f, 0.0f};
// The rotation a look along a forward vector that has no up falls back to turns this into forward.
inline constexpr Vector3 kScriptLookFallbackAxis{0.0f, 0.0f, 1.0f};
constexpr int kLookRotationZeroLine = 1;
extern const char kLookRotationZeroText[];

void VectorSlerp(const Vector3* a, const Vector3* b, float t, Vector3* out);
void VectorSlerpUnclamped(const Vector3* a, const Vector3* b, float t, Vector3* out);
void VectorOrthoNormalize2(Vector3* normal, Vector3* tangent);
void VectorOrthoNormalize3(Vector3* normal, Vector3* tangent, Vector3* binormal);
void VectorRotateTowards(const Vector3* current, const Vector3* target, float maxRadians, float maxMagnitude,
                         Vector3* out);

void QuaternionFromTo(const Vector3* from, const Vector3* to, Quaternion* out);
void QuaternionSlerpClamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out);
void QuaternionSlerpUnclamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out);
void QuaternionLerpClamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out);
void QuaternionLerpUnclamped(const Quaternion* a, const Quaternion* b, float t, Quaternion* out);
void QuaternionInverse(const Quaternion* q, Quaternion* out);
void QuaternionFromEuler(const Vector3* radians, Quaternion* out);
void QuaternionToEulerAngles(const Quaternion* q, Vector3* out);
void QuaternionLook(const Vector3* forward, const Vector3* up, Quaternion* out);
void QuaternionAngleAxisRadians(float angle, const Vector3* axis, Quaternion* out);
void QuaternionAngleAxisDegrees(float degrees, const Vector3* axis, Quaternion* out);
void QuaternionToAngleAxisRadians(const Quaternion* q, Vector3* axis, float* angle);

uint8_t MatrixInverse(const Matrix4x4* m, Matrix4x4* out);
uint8_t MatrixInverseDirect(const Matrix4x4* m, Matrix4x4* out);
void MatrixTranspose(const Matrix4x4* m, Matrix4x4* out);
uint8_t MatrixIsIdentity(const Matrix4x4* m);
float MatrixDeterminant(const Matrix4x4* m);
void MatrixTRS(const Vector3* position, const Quaternion* rotation, const Vector3* scale, Matrix4x4* out);
void MatrixOrtho(float left, float right, float bottom, float top, float zNear, float zFar, Matrix4x4* out);
void MatrixPerspective(float fieldOfView, float aspect, float zNear, float zFar, Matrix4x4* out);

uint8_t BoundsContains(const AABB* bounds, const Vector3* point);
float BoundsSqrDistance(const AABB* bounds, const Vector3* point);
uint8_t BoundsIntersectRay(const Ray* ray, const AABB* bounds, float* distance);
void BoundsClosestPoint(const AABB* bounds, const Vector3* point, Vector3* out);

uint32_t ScalarClosestPowerOfTwo(uint32_t value);
uint8_t ScalarIsPowerOfTwo(uint32_t value);
float ScalarGammaToLinear(float value);
float ScalarLinearToGamma(float value);
uint16_t ScalarFloatToHalf(float value);
float ScalarHalfToFloat(uint16_t value);
float ScalarNoise2D(float x, float y);
