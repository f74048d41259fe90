#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Plane.h"
#include "math/Vector2.h"
#include "navigation/CarveShape.h"

#include <cstdint>

enum TileCarveStatus : int32_t
{
    kTileCarveRebuilt = 0,
    kTileCarveRestoreLoaded = 1,
    kTileCarveFailed = 2,
};

// Working tolerance per tile side length.
constexpr float kCarveToleranceFactor = 0.001f;
// Outline simplification per agent radius; small, since what it removes is
// not grown back.
constexpr float kCarveSimplifyFactor = 1.0e-4f;
constexpr float kCarveVectorEpsilon = 1.0e-6f;
// Cosine of the tilt past which a volume also gets horizontal caps (30°).
constexpr float kCarveTiltCosine = 0.866f;
constexpr int kCapsuleDirections = 8;
// The 8-direction ring encloses the circle: 1 / cos 22.5°, with a little room.
constexpr float kCapsuleRingEnlargement = 1.0824f * 1.0001f;
// The cap ring sits at the enclosing cylinder's rim, so the hull of the
// points holds the whole capsule.
constexpr float kCapsuleCapRingFactor = 1.0f;
constexpr int kCapsuleSamplePoints = kCapsuleDirections * 4 + 2;
// Offset corners sharper than this cosine are bevelled.
constexpr float kOffsetCornerThreshold = -0.9f;
constexpr float kOffsetBevelK1 = 1.0f;
constexpr float kOffsetBevelK2 = 0.05f;
constexpr Vector2 kOffsetDefaultDirection(1.0f, 0.0f);
constexpr float kOffsetMitreEpsilon = 1.0e-6f;

// Planes with inside at dot(normal, p) + distance <= 0: the side planes of
// the grown outline, the bottom and top caps along the shape axis, then for a
// tilted shape the horizontal bottom and top caps.
using CarveVolume = DynamicArray<Plane>;

void OffsetPolygon2D(DynamicArray<Vector2>& out, const DynamicArray<Vector2>& outline, float distance);
// Points relative to the tile centre; false when the grown outline has under 3 points.
bool BuildShapeVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                      float agentRadius, const Vector3* points, int32_t pointCount);
bool BuildBoxVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                    float agentRadius);
bool BuildCapsuleVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                        float agentRadius);
void CapsuleSamplePoints(Vector3* points, const CarveShape& shape, const Vector3& centre);

// Rebuilds one loaded tile blob with the shapes cut out. Rebuilt with a new
// blob from the tile mesh's allocator (null when nothing is left),
// RestoreLoaded when the loaded tile stays (no shape cuts it, or the cut
// would pass the 16-bit numbers of a tile), Failed for a blob that does not
// parse. Only the returned blob outlives the call.
int32_t RebuildCarvedTile(uint8_t** result, int32_t* resultSize, const uint8_t* blob, int32_t blobSize,
                          int32_t shapeCount, const CarveShape* shapes, float agentHeight, float agentRadius,
                          float tileSize);
