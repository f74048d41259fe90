#pragma once

#include "math/Vector3.h"
#include "math/Matrix4x4.h"
#include "particles/modules/ParticleModule.h"

#include <cstdint>

class PlaybackModule;
class Transform;
struct ParticleSystemState;
struct ParticleArrays;

// Where new particles appear.
class EmitterShapeModule : public ParticleModule
{
public:
    EmitterShapeModule() : ParticleModule(true) {}

    void Reset() { *this = EmitterShapeModule(); }
    // Places the new particles [first, end) on the shape and sets their
    // directions; shapeSetsAxis 1 lets the shape give the rotation axis.
    void PlaceNewParticles(const PlaybackModule& playback, ParticleSystemState& state,
                           ParticleArrays& particles, const Matrix4x4& emitMatrix, uint32_t first,
                           uint32_t end, float playbackTime, bool shapeSetsAxis);
    // Takes the mesh data of a mesh shape for a child emission.
    void AcquireMeshData(const Matrix4x4& worldToEmitter);
    // Drops what AcquireMeshData took.
    void ReleaseMeshData();
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    // Before the module's first use after a wake: its random state from the
    // seed and its mesh source resolved again.
    void Prepare(uint32_t seed);
    // The transform of the renderer a renderer shape emits from, else null:
    // the emitter then follows that transform.
    Transform* GetSourceTransform() const;
    // Grows [min, max] by where the shape places particles and how far they
    // reach from there (reach: the farthest start speed times lifetime).
    void GetEmissionBounds(const Vector3& shapeScale, float reach, Vector3& min, Vector3& max) const;
    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // New particles face their start direction.
    bool alignToDirection = false;
    // The sub-mesh that emits when one section is chosen.
    int32_t meshSection = 0;
};
