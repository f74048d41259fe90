#pragma once

#include "gfx/view/ExtraDrawSource.h"
#include "math/Matrix4x4.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class Material;
class MaterialState;
class Shader;
struct DrawNode;
struct ShaderGlobalState;

constexpr int32_t kProjectorClassId = 119;
constexpr int16_t kProjectorVersion = 2;

constexpr float kDefaultProjectorNear = 0.1f;
constexpr float kDefaultProjectorFar = 100.0f;
constexpr float kDefaultProjectorFieldOfView = 60.0f;
constexpr float kDefaultProjectorOrthographicSize = 10.0f;
// The smallest near distance of a perspective projector, and the smallest
// distance between its near and far planes.
constexpr float kProjectorMinimumNear = 0.01f;
constexpr float kProjectorMinimumGap = 0.01f;
// Field of view, aspect and orthographic size below this magnitude become the
// fixed magnitude, keeping their sign.
constexpr float kProjectorMinimumMagnitude = 1.0e-5f;
constexpr float kProjectorReplacementMagnitude = 1.0e-4f;
// Flips the projector's +z view axis into the projection's -z convention.
constexpr float kProjectorDepthFlip = -1.0f;
// The sort value of a projector without a material, and of a geometry-queue material.
constexpr int32_t kProjectorDefaultQueue = 2501;
constexpr int32_t kProjectorGeometryQueue = 2000;

inline constexpr const char* kProjectorNearField = "m_NearClipPlane";
inline constexpr const char* kProjectorFarField = "m_FarClipPlane";
inline constexpr const char* kProjectorFieldOfViewField = "m_FieldOfView";
inline constexpr const char* kProjectorAspectField = "m_AspectRatio";
inline constexpr const char* kProjectorOrthographicField = "m_Orthographic";
inline constexpr const char* kProjectorOrthographicFormerField = "m_IsOrthoGraphic";
inline constexpr const char* kProjectorOrthographicSizeField = "m_OrthographicSize";
inline constexpr const char* kProjectorOrthographicSizeFormerField = "m_OrthoGraphicSize";
inline constexpr const char* kProjectorMaterialField = "m_Material";
inline constexpr const char* kProjectorIgnoreLayersField = "m_IgnoreLayers";
// The global matrices a projector's material reads, and the sub-shader tag
// (with its value) that keeps projectors off a material.
inline constexpr const char* kProjectorMatrixName = "_ProjectorMatrix";
inline constexpr const char* kProjectorDistanceMatrixName = "_ProjectorDistanceMatrix";
inline constexpr const char* kProjectorClipMatrixName = "_ProjectorClipMatrix";
inline constexpr const char* kNoProjectorTag = "IgnoreProjector";
inline constexpr const char* kNoProjectorTagValue = "True";

// What one projector computes for a camera.
struct ProjectorMatrices
{
    Matrix4x4 texture;
    Matrix4x4 distance;
    Matrix4x4 clipRange;
    Matrix4x4 clip;
    Material* material = nullptr;
    int32_t reserved = 0;
    // The pass count of the first sub-shader of the material's shader.
    int32_t passCount = 0;
};

// Projects a material onto the renderers inside its view volume: each visible
// renderer the volume touches is drawn once more with the material and the
// matrices that map its vertices into the projector's texture space.
class Projector : public Behaviour, public ExtraDrawSource
{
    GANNET_CLASS(Projector, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    static void InitType();
    static void CleanupType() {}

    void Reset() override;
    void CheckConsistency() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    template <class Pass> void Transfer(Pass& pass);

    // The sort value among the projectors: the material's render queue.
    int32_t GetSortValue() const;
    bool ComputeMatrices(ProjectorMatrices& out) const;
    bool AddExtraDrawNode(const CameraView& camera, DrawNodeQueue& queue, uint32_t visibleCount,
                          int32_t renderQueue) override;

    float nearClip = kDefaultProjectorNear;
    float farClip = kDefaultProjectorFar;
    float fieldOfView = kDefaultProjectorFieldOfView;
    float aspectRatio = 1.0f;
    bool orthographic = false;
    float orthographicSize = kDefaultProjectorOrthographicSize;
    uint32_t ignoreLayers = 0;
    InstanceId material = 0;

private:
    bool m_Registered = false;
};

// The draw node's callbacks, reached through the extra node.
void DrawProjectorNode(const DrawNode* nodes, int32_t queue, uint32_t nodeIndex, ShaderGlobalState& passContext);
void ReleaseProjectorNode(DrawNodeQueue& queue, uint32_t nodeIndex);
// The sub-mesh a renderer's material draws: first + min(index, count - 1),
// the index itself when the renderer draws its own mesh (a count of 0).
uint32_t ProjectedSubmesh(const DrawNode& node, int32_t materialIndex);
// Whether the projectors leave a renderer out: part of a combined mesh with
// no sub-mesh of its own in it.
bool ProjectorSkipsNode(const DrawNode& node);

template <class Pass> void Projector::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kProjectorVersion);
    TransferField(pass, nearClip, kProjectorNearField);
    TransferField(pass, farClip, kProjectorFarField);
    TransferField(pass, fieldOfView, kProjectorFieldOfViewField);
    TransferField(pass, aspectRatio, kProjectorAspectField);
    TransferField(pass, orthographic, kProjectorOrthographicField);
    pass.Align();
    TransferField(pass, orthographicSize, kProjectorOrthographicSizeField);
    TransferObjectRef(pass, material, kProjectorMaterialField, "PPtr<Material>");
    TransferLayerBits(pass, ignoreLayers, kProjectorIgnoreLayersField);
}
