#pragma once

#include "animation/pose/Skeleton.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// The kernels every pose computation goes through: node look-ups and maps, pose
// copies, local and global transforms for a whole pose or one chain of
// ancestors, matrices, and empty skeletons and poses.
//
// Every whole-pose walk relies on the skeleton's shape: node 0 the root, every
// other node's parent below its own index. A skeleton from outside is checked
// where it is read; here a debug build asserts it. Skeletons and poses without
// nodes are left alone.

// For every node of a, the index of the first node of b with its id (or -1).
void BuildNodeIndexMap(int32_t* out, const Skeleton& a, const Skeleton& b);
// out[0 .. size) = -1, then out[map[i]] = i for every i below count (a later i
// wins); entries outside [0, size) are skipped.
void InvertNodeIndexMap(int32_t* out, const int32_t* map, uint32_t count, uint32_t size);

// Transforms 0 .. min(counts) - 1.
void CopyPose(const SkeletonPose& source, SkeletonPose& destination);
// destination[map[i]] = source[i] for i below count; entries outside the
// destination (and -1) are skipped.
void CopyPoseByIndexMap(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                        const int32_t* map);
// Every node of a to the first node of b with its id; the rest of b stays.
void CopyPoseByIds(const Skeleton& a, const SkeletonPose& poseA, const Skeleton& b, SkeletonPose& poseB);
// Nodes, ids and axes into a skeleton created with the same counts.
void CopySkeleton(const Skeleton& source, Skeleton& destination);

// Rotations only. Global rotations from node up to the stop node (the stop
// node's parent must hold its global rotation already), or to the root.
void ComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                int32_t node, int32_t stop);
// All local rotations, last node first: the two poses may be one record.
void ComputeLocalRotations(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);
void ComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                               int32_t node, int32_t stop);

// Whole transforms.
void ComputeGlobalPoseChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                            int32_t node, int32_t stop);
void ComputeGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void ComputeLocalPoseChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                           int32_t node, int32_t stop);
// The two poses must be different records.
void ComputeLocalPose(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);

// Rotation columns times the scale components, translation as column 3.
void PoseToMatrices(const SkeletonPose& pose, SkeletonMatrixPose& matrices);
// Products with the parents' global matrices; the local matrices' fourth rows are ignored.
void ComputeGlobalMatrices(const Skeleton& skeleton, const SkeletonMatrixPose& local,
                           SkeletonMatrixPose& global);

// The node's rotation carried up through its ancestors, each ancestor with a
// mirroring scale flipping the accumulated axes it mirrors first. Not normalised.
void ComputeMirroredGlobalRotation(Float4& out, const Skeleton& skeleton, const SkeletonPose& local,
                                   int32_t node);

// Normalised with the capped reciprocal-square-root estimate and one Newton
// step; a zero quaternion stays zero.
Float4 NormalizeQuaternion(const Float4& q);

// A skeleton of the counts: nodes without parents or axes, ids 0, axes records
// of the new-record defaults; empty arrays are null. Null when the allocator refuses.
Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, BlobAllocator& allocator);
