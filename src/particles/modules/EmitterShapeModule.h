#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Random.h"
#include "math/Vector3.h"
#include "object/serialize/ValueTransfers.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

class Component;
class MeshSharedData;
class PlaybackModule;
struct SkinJob;
class SkinnedRenderer;
class Transform;
struct ParticleSystemState;
struct ParticleArrays;

// Which shape new particles start on; stored as its number.
enum EmitterShapeType : int32_t
{
    kShapeSphere = 0,
    kShapeSphereShell = 1,
    kShapeHemisphere = 2,
    kShapeHemisphereShell = 3,
    kShapeCone = 4,
    kShapeBox = 5,
    kShapeMeshAsset = 6,
    kShapeConeShell = 7,
    kShapeConeVolume = 8,
    kShapeConeVolumeShell = 9,
    kShapeCircle = 10,
    kShapeCircleEdge = 11,
    kShapeLine = 12,
    kShapeRigidRenderer = 13,
    kShapeSkinnedRenderer = 14,
    kShapeBoxShell = 15,
    kShapeBoxEdge = 16,
};
constexpr int32_t kEmitterShapeTypeCount = 17;

// The mesh shapes' placement: on vertices, on edges or on triangles.
constexpr int32_t kShapeMeshPlacementLast = 2;

constexpr float kDefaultShapeConeAngle = 25.0f;
constexpr float kDefaultShapeConeLength = 5.0f;
constexpr float kMaxShapeConeAngle = 90.0f;
// The whole circle, the largest arc.
constexpr float kShapeFullArc = 360.0f;
// A radius not above the threshold becomes the minimum radius.
constexpr float kShapeRadiusThreshold = 1.0e-4f;
constexpr float kShapeMinRadius = 0.01f;
// The ball, disc and circle samples keep their radius fraction above the
// cube root (ball) or square root (disc) of this.
constexpr float kShapeInnerBound = 1.0e-6f;
// Below these squared lengths a direction or axis counts as zero.
constexpr float kShapeDirectionEpsilon = 1.0e-12f;
// The bounds of a mesh shape while no mesh is resolved.
inline constexpr AABB kDefaultShapeMeshBounds{Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)};

constexpr int32_t kEmitterShapeVersion = 3;

// The colour of a section whose renderer material gives none, and of every
// section while the mesh colours are off.
inline constexpr PackedColor kDefaultShapeSectionColor{255, 255, 255, 255};
// The normal of the vertices of a mesh without normals.
inline constexpr Vector3 kShapeFixedNormal{0.0f, 0.0f, 1.0f};
// The two material colours a section's colour comes from, the main one first.
inline constexpr const char* kShapeMainColorProperty = "_Color";
inline constexpr const char* kShapeSecondColorProperty = "_TintColor";
// The per-section triangle counts of the table build stay on the stack up to
// this many bytes.
constexpr uint32_t kShapeStackCountBytes = 1996;
constexpr MemoryCategory kShapeTableCategory = MemoryCategory(18);

// One triangle of a mesh shape's table.
struct TriangleRecord
{
    float area;
    uint16_t corners[3];
    // The index of the triangle's section among the used sections.
    uint16_t sectionSlot;
};
static_assert(sizeof(TriangleRecord) == 12);

namespace ShapeFieldNames
{
inline constexpr const char* kType = "type";
inline constexpr const char* kRadius = "radius";
inline constexpr const char* kAngle = "angle";
inline constexpr const char* kLength = "length";
inline constexpr const char* kBoxX = "boxX";
inline constexpr const char* kBoxY = "boxY";
inline constexpr const char* kBoxZ = "boxZ";
inline constexpr const char* kArc = "arc";
inline constexpr const char* kPlacement = "placementMode";
inline constexpr const char* kMesh = "mesh";
inline constexpr const char* kRigidRenderer = "meshRenderer";
inline constexpr const char* kSkinnedRenderer = "skinnedMeshRenderer";
inline constexpr const char* kSection = "meshMaterialIndex";
inline constexpr const char* kNormalOffset = "meshNormalOffset";
inline constexpr const char* kMeshScale = "meshScale";
inline constexpr const char* kSingleSection = "useMeshMaterialIndex";
inline constexpr const char* kUseMeshColors = "useMeshColors";
inline constexpr const char* kAlign = "alignToDirection";
inline constexpr const char* kRandomDirectionAmount = "randomDirectionAmount";
inline constexpr const char* kSpherizeAmount = "sphericalDirectionAmount";
// Before version 3 a bool turned the random direction fully on.
inline constexpr const char* kOldRandomDirection = "randomDirection";
} // namespace ShapeFieldNames

// Where new particles appear and which way they start.
class EmitterShapeModule : public ParticleModule
{
public:
    EmitterShapeModule();
    ~EmitterShapeModule() override;
    // The module sits in one mesh's user list and holds its data: never copied.
    EmitterShapeModule(const EmitterShapeModule&) = delete;
    EmitterShapeModule& operator=(const EmitterShapeModule&) = delete;

    // The component told of the mesh's changes (the system).
    void SetOwner(Component* owner) { meshListNode.owner = owner; }

    // Every setting to its default; the references, the owner and the random
    // state stay.
    void Reset();
    // Places the new particles [first, end) on the shape and sets their
    // directions; shapeSetsAxis lets the shape give the rotation axis. The
    // shape transform is the rotation part of emitMatrix.
    void PlaceNewParticles(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, const Matrix4x4& emitMatrix, uint32_t first,
                           uint32_t end, float playbackTime, bool shapeSetsAxis);
    // Takes the mesh data of a mesh shape for a child emission.
    void AcquireMeshData(const Matrix4x4& worldToEmitter);
    // Drops what AcquireMeshData took.
    void ReleaseMeshData();
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate();

    // Before the module's first use after a wake: its random state from the
    // seed and its mesh source resolved again.
    void Prepare(uint32_t seed);
    void SeedRandom(uint32_t seed) { random.Seed(seed); }
    // The transform of the renderer a renderer shape emits from, else null:
    // the emitter then follows that transform.
    Transform* GetSourceTransform() const;
    // Sets [min, max] to the shape's box times the emitter scale, then grows
    // it by where the start speeds in [minSpeed, maxSpeed] carry a particle.
    void GetEmissionBounds(const Vector3& emitterScale, float minSpeed, float maxSpeed, Vector3& min,
                           Vector3& max) const;
    template <class Pass> void Transfer(Pass& pass);

    // ---- mesh sources ----
    // The mesh and bounds of the current source; joins the mesh's user list
    // and rebuilds the triangle table.
    void ResolveMeshSource();
    // The triangles of the used sections, largest first; no mesh when a used
    // section has neither triangles nor strips.
    void BuildTriangleTable();
    // One colour per used section from the renderer's materials.
    void BuildSectionColors();
    // The mesh's data went: nothing of it is used any more.
    void ForgetMesh();
    void UnlinkMeshNode() { meshListNode.Unlink(); }
    bool HoldsMeshData() const { return vertexData != nullptr; }
    bool HoldsSkinnedPose() const { return skinnedPose != nullptr; }
    const DynamicArray<TriangleRecord>& GetTriangles() const { return triangles; }
    const DynamicArray<PackedColor>& GetSectionColors() const { return sectionColors; }
    const MeshUserNode& GetMeshListNode() const { return meshListNode; }

    int32_t type;
    float radius;
    // Degrees.
    float angle;
    float length;
    Vector3 boxSize;
    // Degrees.
    float arc;
    int32_t meshPlacement;
    InstanceId mesh = 0;
    InstanceId rigidRenderer = 0;
    InstanceId skinnedRenderer = 0;
    int32_t meshSection;
    float normalOffset;
    float meshScale;
    // Not stored: the mesh source's state.
    float totalArea;
    Mesh* resolvedMesh;
    AABB meshBounds;
    // Held from AcquireMeshData to ReleaseMeshData.
    MeshSharedData* vertexData = nullptr;
    // A skinned renderer's current pose, taken with the mesh data: the job
    // that deformed the vertices (it holds the data it read) and its output,
    // laid out as the mesh's first vertex stream.
    SkinJob* skinnedPose = nullptr;
    DynamicArray<uint8_t> posedVertices{kShapeTableCategory};
    DynamicArray<TriangleRecord> triangles{kShapeTableCategory};
    DynamicArray<PackedColor> sectionColors{kShapeTableCategory};
    // The running sums of the areas in table order, so that the area-weighted
    // pick finds the walk's record by bisection.
    DynamicArray<float> runningAreas{kShapeTableCategory};
    MeshUserNode meshListNode;
    RandomState4 random;
    float randomDirectionAmount;
    float spherizeAmount;
    // New particles face their start direction.
    bool alignToDirection;
    bool singleSection;
    bool useMeshColors;
    bool swapColorChannels;

private:
    // The three pickers' shared walk: positions, normals and colours of new
    // particles drawn from the held mesh data, then the common final step.
    // The renderer's current pose for this emission (AcquireMeshData).
    void TakeSkinnedPose(SkinnedRenderer& renderer, const Matrix4x4& worldToEmitter);
    void PlaceOnMesh(ParticleArrays& particles, const Matrix4x4& emitMatrix, const Vector3& shapeScale,
                     uint32_t first, uint32_t end, bool shapeSetsAxis);
};

template <class Pass> void EmitterShapeModule::Transfer(Pass& pass)
{
    namespace N = ShapeFieldNames;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, mesh, N::kMesh, "PPtr<Mesh>");
        TransferObjectRef(pass, rigidRenderer, N::kRigidRenderer, "PPtr<MeshRenderer>");
        TransferObjectRef(pass, skinnedRenderer, N::kSkinnedRenderer, "PPtr<SkinnedMeshRenderer>");
        return;
    }
    else
    {
        pass.SetVersion(kEmitterShapeVersion);
        TransferBase(pass);
        pass.TransferScalar(type, N::kType, kSInt32TypeName, 0);
        pass.TransferScalar(radius, N::kRadius, kFloatTypeName, 0);
        pass.TransferScalar(angle, N::kAngle, kFloatTypeName, 0);
        pass.TransferScalar(length, N::kLength, kFloatTypeName, 0);
        pass.TransferScalar(boxSize.x, N::kBoxX, kFloatTypeName, 0);
        pass.TransferScalar(boxSize.y, N::kBoxY, kFloatTypeName, 0);
        pass.TransferScalar(boxSize.z, N::kBoxZ, kFloatTypeName, 0);
        pass.TransferScalar(arc, N::kArc, kFloatTypeName, 0);
        pass.TransferScalar(meshPlacement, N::kPlacement, kSInt32TypeName, 0);
        TransferObjectRef(pass, mesh, N::kMesh, "PPtr<Mesh>");
        TransferObjectRef(pass, rigidRenderer, N::kRigidRenderer, "PPtr<MeshRenderer>");
        TransferObjectRef(pass, skinnedRenderer, N::kSkinnedRenderer, "PPtr<SkinnedMeshRenderer>");
        pass.TransferScalar(meshSection, N::kSection, kSInt32TypeName, 0);
        pass.TransferScalar(normalOffset, N::kNormalOffset, kFloatTypeName, 0);
        pass.TransferScalar(meshScale, N::kMeshScale, kFloatTypeName, 0);
        pass.TransferScalar(singleSection, N::kSingleSection, kBoolTypeName, 0);
        pass.TransferScalar(useMeshColors, N::kUseMeshColors, kBoolTypeName, 0);
        pass.TransferScalar(alignToDirection, N::kAlign, kBoolTypeName, 0);
        pass.Align();
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(2))
            {
                bool randomDirection = false;
                pass.TransferScalar(randomDirection, N::kOldRandomDirection, kBoolTypeName, 0);
                if (FieldWasRead(pass))
                    randomDirectionAmount = randomDirection ? 1.0f : 0.0f;
            }
        }
        pass.TransferScalar(randomDirectionAmount, N::kRandomDirectionAmount, kFloatTypeName, 0);
        pass.TransferScalar(spherizeAmount, N::kSpherizeAmount, kFloatTypeName, 0);
    }
}
