#pragma once

#include "lighting/runtime/base/LightingContainers.h"

#include <cstddef>
#include <cstdint>

// The runtime's light records: one fixed layout per kind, every vector four
// floats aligned to 16, positions, axes and box corners with a zero fourth lane.

enum LightKind : uint32_t
{
    kLightKindSpot = 0,
    kLightKindPoint = 1,
    kLightKindDirectional = 2,
    kLightKindRectangle = 3,
    kLightKindFrustum = 4,
    kLightKindPyramid = 5,
};
constexpr uint32_t kLightKindCount = 6;

using LightVector = LightingFloat4;

// The runtime's fixed constants of the light records.
// Stored angles are full cone angles in radians: half of one is the half-angle.
constexpr float kLightHalfAngleFactor = 0.5f;
// 32 cone-table entries cover the cosines from the outer cone to 1.
constexpr float kLightConeStepScale = 1.0f / 31.0f;
// Floor of the cone step and of the inner-minus-outer cosine denominator.
constexpr float kLightConeEpsilon = 1e-6f;
// The falloff table's inverse span when the inner distance is not below the range.
constexpr float kLightDefaultFalloffSpan = 1.0f;
// Largest element difference of two matrices that MatricesNearlyEqual accepts.
constexpr float kLightMatrixTolerance = 1e-5f;

// Common head: kind, the descriptor's flag byte (ORed into a list's change
// byte), two zero words.
struct RuntimeLight
{
    uint32_t kind;
    uint8_t flags;
    uint32_t reserved[2];
};

// Distance falloff: entries 0-14 (s_i, s_i+1, 0, 0), 15 and 16 (s15, s15, 0, 0),
// entry 17 the inverse span in all lanes.
struct FalloffTable
{
    LightVector entries[18];

    // From 16 samples (sample 15 at the light), the inner distance and the range.
    static FalloffTable* Build(FalloffTable* table, const float* samples, float innerDistance, float range);
};

constexpr int32_t kLightConeTableEntries = 33;
struct LightConeTable
{
    LightVector entries[kLightConeTableEntries];
};

// Last in every positional record: the visibility bits, all ones in the mask
// word when the light has bits of its own, 0 for the shared all-visible default.
struct LightVisibilityMask
{
    const void* data;
    uint32_t mask;
    uint32_t zero;
};

// The shared all-visible visibility data that a null pointer stands for.
const void* DefaultLightVisibility();

// The integration layer's light descriptors, as the builders read them; the
// head's flag byte sits where the record's does.
struct alignas(16) PointLightDescriptor
{
    RuntimeLight head;
    LightVector position;
    LightVector colour;
    float innerDistance;
    float range;
    const float* falloff;
};

struct alignas(16) SpotLightDescriptor
{
    RuntimeLight head;
    LightVector position;
    LightVector axis;
    LightVector colour;
    float innerDistance;
    float range;
    float outerAngle;
    float innerAngle;
    const float* falloff;
};

struct alignas(16) RectangleLightDescriptor
{
    RuntimeLight head;
    LightVector centre;
    LightVector colour;
    LightVector right;
    LightVector up;
    LightVector facing;
    float width;
    float height;
};

struct alignas(16) FrustumLightDescriptor
{
    RuntimeLight head;
    LightVector position;
    LightVector colour;
    LightVector sideU;
    LightVector sideV;
    LightVector axis;
    float angleA;
    float angleB;
    float innerDistance;
    float range;
    float nearDistance;
    float spare;
    const float* falloff;
};

struct alignas(16) PyramidLightDescriptor
{
    RuntimeLight head;
    LightVector position;
    LightVector colour;
    LightVector sideU;
    LightVector sideV;
    LightVector axis;
    float outerAngleA;
    float outerAngleB;
    float innerAngleA;
    float innerAngleB;
    float innerDistance;
    float range;
    float nearDistance;
    float spare;
    const float* falloff;
};

// Spot records are built by BuildSpotLights (LightList.h) from the spot
// descriptors a list points to; BuildSpotLight fills one.
struct alignas(16) SpotLight
{
    RuntimeLight head;
    LightVector position;
    LightVector axis;
    LightVector coneIndexScale;
    LightVector innerDistance;
    LightVector cosOuter;
    LightVector negSinOuter;
    LightVector coneIndexOffset;
    LightVector rangeSquared;
    LightVector colour;
    LightVector boundsMin;
    LightVector boundsMax;
    LightConeTable cone;
    FalloffTable falloff;
    LightVisibilityMask visibility;

    static SpotLight* Build(SpotLight* light, const SpotLightDescriptor& descriptor, const void* visibility);
    static void Hash(const SpotLight& light, uint32_t& hash, uint32_t visibilityBytes);
};

struct alignas(16) PointLight
{
    RuntimeLight head;
    LightVector position;
    LightVector colour;
    LightVector rangeSquared;
    LightVector innerDistance;
    LightVector boundsMin;
    LightVector boundsMax;
    FalloffTable falloff;
    LightVisibilityMask visibility;

    static PointLight* Build(PointLight* light, const PointLightDescriptor& descriptor,
                             const void* visibility);
};

// The world's directional light as the solve's preparation reads it: the
// direction it travels in, its colour and how its visibility data is read.
struct alignas(16) DirectionalLightDescriptor
{
    RuntimeLight head;
    LightVector direction;
    LightVector colour;
    // All ones: one shading byte per sample; 0: visibility bits.
    uint32_t visibilityMode;
};

// The 80-byte working copy that the preparation writes and the kernels read.
struct alignas(16) DirectionalLight
{
    RuntimeLight head;
    LightVector direction;
    LightVector colour;
    // The light's own visibility data or the shared all-visible default.
    const void* data;
    // All ones: one shading byte per sample; 0: visibility bits.
    uint32_t mode;
    uint32_t reserved;
    // All ones when data is the light's own, 0 for the shared default.
    uint32_t mask;
};
static_assert(sizeof(DirectionalLight) == 80);

struct alignas(16) RectangleLight
{
    RuntimeLight head;
    LightVector centre;
    LightVector colour;
    LightVector facing;
    LightVector up;
    LightVector right;
    float width;
    float height;
    const void* visibility;
    uint32_t mask;
    uint32_t zero[3];

    static RectangleLight* Build(RectangleLight* light, const RectangleLightDescriptor& descriptor,
                                 const void* visibility);
    static void Hash(const RectangleLight& light, uint32_t& hash, uint32_t visibilityBytes);
};

struct alignas(16) FrustumLight
{
    RuntimeLight head;
    LightVector position;
    LightVector axis;
    LightVector colour;
    LightVector rangeSquared;
    LightVector innerDistance;
    LightVector boundsMin;
    LightVector boundsMax;
    // Lanes 0 and 1: -sin of the half-angles A and B; lane 3: of the enclosing cone.
    LightVector negSines;
    // Rows R0-R3: inside when |c0| < c3, |c1| < c3 and |c2| < c3, c_i = R_i . (p, 1).
    LightVector clipRows[4];
    FalloffTable falloff;
    LightVisibilityMask visibility;

    static FrustumLight* Build(FrustumLight* light, const FrustumLightDescriptor& descriptor,
                               const void* visibility);
    static void Hash(const FrustumLight& light, uint32_t& hash, uint32_t visibilityBytes);
};

struct alignas(16) PyramidLight
{
    RuntimeLight head;
    LightVector colour;
    LightVector position;
    LightVector axis;
    LightVector coneIndexScale;
    LightVector sideU;
    LightVector sideV;
    LightVector innerDistance;
    LightVector rangeSquared;
    LightVector cosOuter;
    LightVector coneIndexOffset;
    LightVector negSines;
    // R3 + R0, R3 - R0, R3 - R1, R3 + R1.
    LightVector sidePlanes[4];
    LightVector boundsMin;
    LightVector boundsMax;
    LightConeTable cone;
    FalloffTable falloff;
    LightVisibilityMask visibility;

    static PyramidLight* Build(PyramidLight* light, const PyramidLightDescriptor& descriptor,
                               const void* visibility);
    static void Hash(const PyramidLight& light, uint32_t& hash, uint32_t visibilityBytes);
};
