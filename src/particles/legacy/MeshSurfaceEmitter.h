/*
 * Declares the emitter that starts particles on a mesh, with its serialized settings and its
 * random state. The mesh is held as an id and resolved on use, so a changed or lost object shows
 * up at the next emission.
 */
#pragma once

#include "particles/legacy/LegacyParticleEmitter.h"

class Mesh;

constexpr int32_t kMeshSurfaceEmitterClassId = 87;

inline constexpr const char* kMeshEmitterInterpolateField = "m_InterpolateTriangles";
inline constexpr const char* kMeshEmitterSystematicField = "m_Systematic";
inline constexpr const char* kMeshEmitterMinNormalField = "m_MinNormalVelocity";
inline constexpr const char* kMeshEmitterMaxNormalField = "m_MaxNormalVelocity";
inline constexpr const char* kMeshEmitterMeshField = "m_Mesh";

// Starts new particles on a mesh: at its vertices, at random or in order, or
// at random points of its triangles, pushed along the surface normal.
class MeshSurfaceEmitter : public LegacyParticleEmitter
{
    GANNET_CLASS(MeshSurfaceEmitter, LegacyParticleEmitter)
    GANNET_TRANSFER_ENTRIES()
public:
    using LegacyParticleEmitter::LegacyParticleEmitter;
    void Reset() override;

    void InitNewParticles(LegacyParticleArray& particles, const Vector3& emitterVelocity,
                          const Matrix3x3& rotation, uint32_t first) override;
    // The entity's mesh holder changed its mesh: this emitter takes it.
    void OnMeshChanged();

    Mesh* GetMesh() const;
    InstanceId GetMeshRef() const { return m_Mesh; }
    // Stores the id unchecked; GetMesh tests the type when the mesh is needed.
    void SetMeshRef(InstanceId id) { m_Mesh = id; }
    int32_t GetNextVertex() const { return m_NextVertex; }

    // The order of the calls is the order of the fields in the data, with the base class first, so
    // moving one changes the layout.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.TransferScalar(interpolateTriangles, kMeshEmitterInterpolateField, kBoolTypeName, 0);
        pass.TransferScalar(systematic, kMeshEmitterSystematicField, kBoolTypeName, 0);
        // Two bools come before the floats; the alignment step has to stay between them for the
        // data to match.
        pass.Align();
        pass.TransferScalar(minNormalVelocity, kMeshEmitterMinNormalField, kFloatTypeName, 0);
        pass.TransferScalar(maxNormalVelocity, kMeshEmitterMaxNormalField, kFloatTypeName, 0);
        TransferObjectRef(pass, m_Mesh, kMeshEmitterMeshField, "PPtr<Mesh>", 0);
    }

    // Has effect only while systematic is false.
    bool interpolateTriangles = false;
    bool systematic = false;
    float minNormalVelocity = 0.0f;
    float maxNormalVelocity = 0.0f;

private:
    // Next vertex of the systematic walk. It is not transferred, so a newly made emitter begins at
    // 0.
    int32_t m_NextVertex = 0;
    InstanceId m_Mesh = 0;
};

RandomState& GetMeshEmitterRandom();
void ResetMeshEmitterRandom();
