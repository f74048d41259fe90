#pragma once

#include "animation/pose/TRSTransform.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

// One node: its parent (smaller than its own index; -1 for the root, node 0) and
// its joint-axes record (-1 for none).
struct SkeletonNode
{
    int32_t parent = -1;
    int32_t axes = -1;
};
static_assert(sizeof(SkeletonNode) == 8);

// A node's joint frame and limits. Kind: 0 plain, 1 twist then swing, 2 swing
// then twist, 3 Euler angles.
struct alignas(16) SkeletonAxes
{
    Float4 preRotation = kIdentityRotation;
    Float4 postRotation = kIdentityRotation;
    Float4 sign{kIdentityScale.x, kIdentityScale.y, kIdentityScale.z, kIdentityScale.w};
    Float4 lowerLimits{kIdentityScale.x, kIdentityScale.y, kIdentityScale.z, kIdentityScale.w};
    Float4 upperLimits{kDefaultAxesUpperLimit, kDefaultAxesUpperLimit, kDefaultAxesUpperLimit, kIdentityScaleW};
    float length = kDefaultAxesLength;
    int32_t kind = 3;
};
static_assert(sizeof(SkeletonAxes) == 96 && alignof(SkeletonAxes) == 16);

// Nodes and their ids (name hashes) share the node count.
struct Skeleton
{
    // The first node of the id, or -1.
    static int32_t FindNode(const Skeleton& skeleton, uint32_t id);

    uint32_t nodeCount = 0;
    RelativePointer<SkeletonNode> nodes;
    RelativePointer<uint32_t> ids;
    uint32_t axesCount = 0;
    RelativePointer<SkeletonAxes> axes;
};
static_assert(sizeof(Skeleton) == 20);

// One transform per node of its skeleton, in node order.
struct SkeletonPose
{
    RelativeArray<TRSTransform> transforms;
};
static_assert(sizeof(SkeletonPose) == 8);

// A 4x4 matrix, column-major; new ones are identity.
struct alignas(16) PoseMatrix
{
    Float4 columns[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
static_assert(sizeof(PoseMatrix) == 64);

struct SkeletonMatrixPose
{
    RelativeArray<PoseMatrix> matrices;
};
static_assert(sizeof(SkeletonMatrixPose) == 8);

// A pose of the skeleton's node count, every transform identity; freed with FreeSkeletonPose.
SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, BlobAllocator& allocator);
SkeletonMatrixPose* CreateSkeletonMatrixPose(uint32_t count, BlobAllocator& allocator);
// One identity matrix per node of the skeleton.
SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton& skeleton, BlobAllocator& allocator);
// A null record is ignored; the element block, then the header.
void FreeSkeletonPose(SkeletonPose* pose, BlobAllocator& allocator);
void FreeSkeletonMatrixPose(SkeletonMatrixPose* pose, BlobAllocator& allocator);
