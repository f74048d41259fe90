#pragma once

#include <cstdint>

struct VisibilityData;

// The small geometry of the shadow-caster culler. Matrices are 16 floats by
// rows (coordinate k = row k . (x, y, z, 1)); a plane (a, b, c, d) keeps p
// when a x + b y + c z + d >= 0; a box is minimum x, y, z then maximum x, y, z.
// Products and sums are formed in double precision and rounded to float.

// Frustum planes in the order near, far, right, left, top, bottom.
enum ShadowFrustumPlane : int32_t
{
    kShadowNearPlane = 0,
    kShadowFarPlane = 1,
};
// The most planes BuildShadowVolumePlanes writes (six kept, six silhouettes).
constexpr int32_t kShadowVolumeMaxPlanes = 12;
constexpr int32_t kShadowVolumePlaneRoom = 16;

// The six normalised planes of a clip matrix (clip depth 0 .. w); finiteFar
// is 1 when the far plane's normal is not zero and faces against the near one.
void ExtractFrustumPlanes(const float m[16], float planes[6][4], uint8_t& finiteFar);
// The near face (corners 0 to 3) then the far face (4 to 7), each in the
// order right-bottom, right-top, left-top, left-bottom.
void FrustumCorners(const float planes[6][4], float corners[8][3]);
// The frustum planes the light travels against, then one plane per
// silhouette edge: the frustum extruded towards the light. Room for 16; the count.
int32_t BuildShadowVolumePlanes(const float lightUnit[3], const float planes[6][4], float out[][4]);
// Three unit axes V, U and the direction, as rows 0 to 2 of out (row 3 w = 1).
void BasisFromDirection(float out[16], const float direction[3]);
// World to light space: x and y follow the camera's view across the light,
// z grows along the light's travel.
void LightViewRotation(float out[16], const float m[16], const float light[3]);
// The light-space box of the world box's part the frustum may reach; its
// minimum exceeds its maximum on some axis when they do not meet.
void LightSpaceReceiverBounds(float out[6], const float rotation[16], const float planes[6][4],
                              const float box[6]);
// Maps [lo, hi] onto x, y in -1 .. 1 and z in 0 .. 1.
void OrthoProjection(float out[16], const float lo[3], const float hi[3]);

struct RowMatrix
{
    // a = c applied after b; a may not be b or c.
    static void Multiply(float a[16], const float b[16], const float c[16]);
    // False (out unchanged) when m is singular or not finite.
    static bool Inverse(float out[16], const float m[16]);
    static void Transpose(float out[16], const float m[16]);
    // The point m . (x, y, z, 1) divided by its fourth coordinate.
    static void TransformPoint(const float m[16], const float x, const float y, const float z, float out[3]);
};

// The data's overall box from its header.
void VisibilityDataBounds(const VisibilityData* data, float box[6]);
