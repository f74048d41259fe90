#pragma once

#include "math/Matrix4x4.h"

#include <cstdint>

class Animator;
class Component;
class MeshSharedData;

// What skinned renderers get from an Animator whose bones have no transforms:
// skeleton node indices for their bone-name hashes and a job that turns the
// Animator's current pose into skin matrices.

// The component as an Animator; null for anything else.
Animator* AnimatorOfComponent(Component* component);

// The record a skin-matrix job reads; the job frees it (memory category 2).
struct SkinMatrixJob
{
    Animator* animator = nullptr;
    // The skeleton node of each bone.
    const int32_t* boneNodes = nullptr;
    int32_t rootNode = 0;
    int32_t boneCount = 0;
    // The mesh data whose bind poses are used, one reference of it held by the
    // job (dropped by it); null for none.
    MeshSharedData* bindPoses = nullptr;
    // Set: the node matrices are used as they are.
    uint8_t poseIsRootSpace = 0;
    Matrix4x4* output = nullptr;
};
SkinMatrixJob* NewSkinMatrixJob();

// The skeleton node of each hash; false (and one logged error naming the rig)
// at the first hash the skeleton lacks, and false for an Animator that keeps
// its transform hierarchy or has no skeleton. Count 0 is true.
bool MapBoneHashesToSkeleton(Animator* animator, const uint32_t* hashes, int32_t count, int16_t* out);

// One matrix per bone from the Animator's current pose: relative to the root
// node, times the bone's bind pose when there are bind poses, the last row
// always (0, 0, 0, 1). Without a pose every output is the identity. Then
// drops the job's bind-pose reference and frees the record.
void ComputeSkinMatricesJob(void* record);

// The pose job of the skinned renderers (their per-renderer record) run as a
// skin-matrix job: what the animation module hands them as its pose function.
void RunRendererPoseJob(void* rendererJob);
