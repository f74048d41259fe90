/*
 * Places new particles on a mesh, scaled and rotated with the emitter, and pushes them along the
 * surface normal. InitNewParticles has ReadSource gather raw pointers and usable triangles into a
 * MeshSource that lives for that one call, then picks a vertex or triangle point per particle and
 * passes it to one closing step for position, velocity and bounds. The random choices come from a
 * single generator shared by the emitters of this class, so both the order of emitters and the
 * order of draws shape the result. The sequential vertex walk is kept in the emitter and carries
 * on in its next call.
 */
#include "particles/legacy/MeshSurfaceEmitter.h"

#include "gfx/device/VertexFormat.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshSharedData.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "scene/transform/Transform.h"

#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(MeshSurfaceEmitter)

namespace
{

constexpr uint32_t kMeshEmitterSeed = 4;
// Emitters of this class draw from this one state, so adding or reordering a draw for one emitter
// shifts what the others get afterwards.
RandomState s_MeshRandom = MakeSeededRandom(kMeshEmitterSeed);

// What one emission reads of the mesh. Indices at or above the vertex count
// (a damaged mesh) are never used.
struct MeshSource
{
    // The pointers below borrow the mesh's own memory and hold only while the mesh data stays in
    // place; the triangles vector is a copy.
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    const uint8_t* normals = nullptr;
    uint32_t normalStride = 0;
    uint32_t vertexCount = 0;
    uint32_t topology = kTopologyTriangles;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    // The usable triangles of a list, three corners each; for a strip, only
    // whether it has one at all.
    std::vector<uint32_t> triangles;

    // Needs i from 2 up to indexCount - 1, because it reads the two indices before i.
    bool IsProperStripTriangle(uint32_t i) const
    {
        const uint32_t a = indices[i - 2], b = indices[i - 1], c = indices[i];
        return a != b && b != c && a != c && a < vertexCount && b < vertexCount && c < vertexCount;
    }
    // A random triangle: of the list, or a proper one of the strip, found by
    // walking on from a random start (a new start when the walk ends first).
    void PickTriangle(RandomState& g, uint32_t& a, uint32_t& b, uint32_t& c) const
    {
        // A list was filtered by ReadSource, so a plain draw over whole triangles is enough: nine
        // stored corners give t from 0 to 2, and t = 2 reads entries 6, 7 and 8.
        if (topology == kTopologyTriangles)
        {
            const uint32_t t = uint32_t(g.RangeInt(0, int32_t(triangles.size() / 3)));
            a = triangles[3 * t];
            b = triangles[3 * t + 1];
            c = triangles[3 * t + 2];
            return;
        }
        // Ends only if the strip has at least one proper triangle; the caller ensures this by
        // treating an empty triangles vector as unusable.
        for (;;)
        {
            // With a start of 5, and 5 and 6 being stitching triangles, the walk stops at 7 and
            // returns the indices at 5, 6 and 7.
            uint32_t i = uint32_t(g.RangeInt(2, int32_t(indexCount)));
            while (!IsProperStripTriangle(i) && i + 1 < indexCount)
                ++i;
            if (IsProperStripTriangle(i))
            {
                a = indices[i - 2];
                b = indices[i - 1];
                c = indices[i];
                return;
            }
        }
    }

    Vector3 Position(uint32_t v) const
    {
        const float* f = reinterpret_cast<const float*>(positions + size_t(v) * positionStride);
        return Vector3(f[0], f[1], f[2]);
    }
    bool HasNormals() const { return normals != nullptr; }
    Vector3 Normal(uint32_t v) const
    {
        const float* f = reinterpret_cast<const float*>(normals + size_t(v) * normalStride);
        return Vector3(f[0], f[1], f[2]);
    }
};

// Position and Normal read raw memory as three floats, so a channel in another format has to be
// turned away here.
bool IsThreeFloats(const VertexData& data, int channel)
{
    return data.HasChannel(channel) && data.GetChannel(channel).format == kVertexFormatFloat32 &&
           data.GetChannel(channel).dimension == 3;
}

// Returns false when nothing can be placed on the mesh; source may then be partly filled. Missing
// normals do not fail it, missing positions do.
bool ReadSource(const Mesh* mesh, MeshSource& source)
{
    if (!mesh || !mesh->GetSharedData() || mesh->GetSectionCount() == 0)
        return false;
    // Indices and topology come from the first section alone, while vertexCount covers the whole
    // mesh, so the vertex modes can also pick vertices of other sections.
    const MeshSection& section = mesh->GetSharedData()->sections[0];
    const VertexData& data = mesh->GetVertexData();
    if (section.indexCount == 0 || data.GetVertexCount() == 0 || !data.GetData())
        return false;
    source.vertexCount = data.GetVertexCount();
    if (IsThreeFloats(data, kVertexChannelPosition))
    {
        const VertexData::StridedPointer p = data.GetChannelPointer(kVertexChannelPosition);
        source.positions = p.pointer;
        source.positionStride = p.stride;
    }
    if (IsThreeFloats(data, kVertexChannelNormal))
    {
        const VertexData::StridedPointer n = data.GetChannelPointer(kVertexChannelNormal);
        source.normals = n.pointer;
        source.normalStride = n.stride;
    }
    if (!source.positions)
        return false;
    source.topology = section.topology;
    const uint16_t* indices = mesh->GetSectionIndexPointer(0);
    if (!indices)
        return false;
    const uint32_t count = section.indexCount;
    source.indices = indices;
    source.indexCount = count;
    auto usable = [&](uint32_t a, uint32_t b, uint32_t c) {
        return a < source.vertexCount && b < source.vertexCount && c < source.vertexCount;
    };
    if (section.topology == kTopologyTriangles)
    {
        // Leftover indices that make no full triangle are dropped: with eight indices, t takes 0
        // and 3, and 6 fails because 6 + 2 is not below 8.
        for (uint32_t t = 0; t + 2 < count; t += 3)
            if (usable(indices[t], indices[t + 1], indices[t + 2]))
                source.triangles.insert(source.triangles.end(), {indices[t], indices[t + 1], indices[t + 2]});
    }
    else if (section.topology == kTopologyTriangleStrip)
    {
        // The stitching triangles with two equal corners carry no surface.
        // A strip of stitching triangles alone (two equal corners) has no surface.
        for (uint32_t i = 2; i < count && source.triangles.empty(); ++i)
            if (source.IsProperStripTriangle(i))
                source.triangles.insert(source.triangles.end(), {indices[i - 2], indices[i - 1], indices[i]});
    }
    return true;
}

} // namespace

RandomState& GetMeshEmitterRandom()
{
    return s_MeshRandom;
}

// Puts the shared state back at its seed, which restarts the sequence for the emitters of this
// class together.
void ResetMeshEmitterRandom()
{
    s_MeshRandom = MakeSeededRandom(kMeshEmitterSeed);
}

// Restores the serialized settings declared here, apart from the mesh reference; that and the
// vertex walk position are left as they are.
void MeshSurfaceEmitter::Reset()
{
    Super::Reset();
    interpolateTriangles = false;
    systematic = false;
    minNormalVelocity = maxNormalVelocity = 0.0f;
}

Mesh* MeshSurfaceEmitter::GetMesh() const
{
    SceneObject* object = ResolveObjectRef(m_Mesh, false);
    // The type check has to come before the cast, since the stored id may resolve to an object of
    // another class.
    return object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
}

// Copies the holder's reference when it differs. Without an entity or a holder the emitter keeps
// the mesh it had.
void MeshSurfaceEmitter::OnMeshChanged()
{
    Entity* entity = GetEntity();
    const TypeInfo* holderType = FindTypeById(kMeshHolderClassId);
    Component* holder = entity && holderType ? entity->GetComponent(holderType) : nullptr;
    if (holder && static_cast<MeshHolder*>(holder)->GetMeshRef() != m_Mesh)
        m_Mesh = static_cast<MeshHolder*>(holder)->GetMeshRef();
}

void MeshSurfaceEmitter::InitNewParticles(LegacyParticleArray& particles, const Vector3& emitterVelocity,
                                          const Matrix3x3& rotation, uint32_t first)
{
    const float dt = LegacyFrameDeltaTime();
    Entity* entity = GetEntity();
    Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    Matrix3x3 scale;
    if (transform)
        scale = transform->GetWorldScaleMatrix();
    else
        scale.SetIdentity();
    // Inverse transpose of rotation times scale, which keeps normals perpendicular to the surface
    // when the scale differs per axis; plain scaling would tilt them.
    Matrix3x3 normalMatrix = rotation;
    normalMatrix.MultiplyInPlace(scale);
    normalMatrix.InvertTranspose();

    MeshSource source;
    const bool usable = ReadSource(GetMesh(), source);
    RandomState& g = s_MeshRandom;

    // One particle from a surface point v with normal n (or none); F1 done.
    auto finish = [&](LegacyParticle& p, const Vector3& v, const Vector3* n) {
        // Scale goes on first, in mesh space; the rotation follows below when q is added to the
        // position.
        const Vector3 q = scale.MultiplyVector(v);
        Vector3 m;
        // A zero normal has no direction to normalize, so it is skipped like a missing one.
        if (n && n->SqrMagnitude() != 0.0f)
            m = NormalizeSafe(normalMatrix.MultiplyVector(*n));
        const Vector3& previous = GetPreviousEmitterPosition();
        p.position = previous;
        const float along = g.NextFloat01();
        // Moves the start by a random part of the frame's travel: with dt 0.02 and along 0.25 it
        // adds 0.015 seconds of emitterVelocity.
        p.position += emitterVelocity * ((1.0f - along) * dt);
        const float spread = g.NextFloat01();
        // Spreads the particles along the emitter's path since its previous position, so a fast
        // emitter leaves no clumps at its frame positions.
        p.position += (GetEmitterPosition() - previous) * spread;
        p.position += rotation.MultiplyVector(q);
        const float u = g.NextFloat01();
        // Mixes the two speeds with u weighting the minimum: minimum 1, maximum 5 and u 0.25 give
        // 0.75 * 5 + 0.25 * 1 = 4.
        const float speed = (1.0f - u) * maxNormalVelocity + u * minNormalVelocity;
        p.velocity = emitterVelocity + m * speed;
        LegacyAddRandomVelocity(*this, g, p, rotation);
        LegacyFinishParticle(*this, g, p);
        // Comes last so that the bounds take in the position as the finishing helpers left it.
        m_UpdateData.ExtendBounds(p.position);
    };
    // The random vertex mode draws its index before this call, hence ahead of the lifetime; the
    // triangle mode sets the lifetime first. Swapping either order changes the sequence of draws.
    auto atVertex = [&](LegacyParticle& p, uint32_t vertex) {
        InitLifetime(g, p, dt);
        const Vector3 n = source.HasNormals() ? source.Normal(vertex) : Vector3();
        finish(p, source.Position(vertex), source.HasNormals() ? &n : nullptr);
    };

    // Systematic wins when both flags are set. An empty triangle list therefore matters only in
    // the pure interpolating mode; the vertex modes need no triangles.
    const bool triangles = interpolateTriangles && !systematic;
    const bool unusable = !usable || (triangles && (source.topology == kTopologyTriangles ||
                                                    source.topology == kTopologyTriangleStrip) &&
                                      source.triangles.empty());
    for (uint32_t i = first; i < particles.size(); ++i)
    {
        LegacyParticle& p = particles[i];
        if (unusable)
        {
            // Particles start at the emitter, as from a vertex at the mesh origin.
            InitLifetime(g, p, dt);
            finish(p, Vector3(), nullptr);
        }
        else if (systematic)
        {
            // The mesh may have changed or shrunk since the last call, so a stale position
            // restarts at 0.
            if (uint32_t(m_NextVertex) >= source.vertexCount || m_NextVertex < 0)
                m_NextVertex = 0;
            atVertex(p, uint32_t(m_NextVertex));
            // ReadSource refuses a mesh with zero vertices, so the divisor is at least 1. With
            // three vertices, 2 is followed by 0.
            m_NextVertex = (m_NextVertex + 1) % int32_t(source.vertexCount);
        }
        else if (interpolateTriangles)
        {
            if (source.topology != kTopologyTriangles && source.topology != kTopologyTriangleStrip)
                continue; // left zero-filled: no energy, the animator removes it
            InitLifetime(g, p, dt);
            uint32_t a, b, c;
            source.PickTriangle(g, a, b, c);
            float u = g.NextFloat01(), v = g.NextFloat01();
            // Folds the pair back into the triangle so that w is not negative: 0.8 and 0.6 become
            // 0.2 and 0.4, leaving w = 0.4.
            if (u + v > 1.0f)
            {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            const float w = 1.0f - u - v;
            const Vector3 position = source.Position(a) * u + source.Position(b) * v + source.Position(c) * w;
            // The blended normal is not of unit length; the closing step normalizes it after the
            // matrix.
            const Vector3 n = source.HasNormals()
                                  ? source.Normal(a) * u + source.Normal(b) * v + source.Normal(c) * w
                                  : Vector3();
            finish(p, position, source.HasNormals() ? &n : nullptr);
        }
        else
            atVertex(p, uint32_t(g.RangeInt(0, int32_t(source.vertexCount))));
    }
}
