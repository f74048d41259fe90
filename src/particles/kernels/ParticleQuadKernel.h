#pragma once

#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"
#include "particles/store/RenderValueBuffers.h"

#include <cstdint>

// How the quad kernel places a particle's corners.
enum class QuadKernelMode
{
    // Mode 0, alignments 0 to 2: the axis matrix turned by the particle's rotation.
    Billboard,
    // Mode 0, alignment 3: axes from the direction of the camera to the particle.
    Facing,
    // Mode 1: stretched along the view-space velocity.
    Stretched,
    // Modes 2 and 3: the caller's fixed axes; one instance per mode for the
    // Offset shape (the same arithmetic), and the mode 2 one of the
    // CentredSquare shape serves both.
    FixedAxis2,
    FixedAxis3,
};

enum class QuadShape
{
    // The pivot may move the quad off the particle and the quad may be non-square.
    Offset,
    // No pivot, one size for both axes.
    CentredSquare,
};

enum class RotationKind
{
    None,
    Angle,
    Angle3D,
    // Every particle has the first particle's rotation.
    SharedAngle,
    SharedAngle3D,
};

// The mask 0x1B (position, normal, colour, UV) has a write path without
// per-field tests; GeneralOnly takes the general path for every mask.
enum class QuadWritePath
{
    Auto,
    GeneralOnly,
};

constexpr uint32_t kQuadFixedPathMask = kVertexStreamPosition | kVertexStreamNormal | kVertexStreamColor |
                                        kVertexStreamUV;

// Words of one quad vertex of the mask: the present fields' words, the
// position always.
uint32_t GetQuadVertexWords(uint32_t vertexStreams);

// Writes four vertices for each slot up to the particle count rounded up to a
// multiple of 4 (the caller reserves room for them) at the cursor. Reads the
// store, the render values and the job; writes nothing else.
template <QuadKernelMode Mode, QuadShape Shape, RotationKind Rotation, QuadWritePath Path = QuadWritePath::Auto>
void ParticleQuadKernel(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                        const ParticleArrays& particles, const RenderValueBuffers& scratch,
                        const ParticleRendererSettings& settings);

using ParticleQuadKernelFunction = void (*)(void* cursor, const ParticleGeometryJob& job,
                                            const RenderModuleSet& modules, const ParticleArrays& particles,
                                            const RenderValueBuffers& scratch, const ParticleRendererSettings& settings);

// The fifteen instances.
#define GANNET_PARTICLE_QUAD_KERNELS(X)                                                                                \
    X(Stretched, Offset, None)                                                                                        \
    X(Stretched, CentredSquare, None)                                                                                 \
    X(FixedAxis2, Offset, Angle)                                                                                      \
    X(FixedAxis3, Offset, Angle)                                                                                      \
    X(FixedAxis2, CentredSquare, Angle)                                                                               \
    X(Billboard, Offset, Angle3D)                                                                                     \
    X(Billboard, Offset, SharedAngle3D)                                                                               \
    X(Billboard, Offset, Angle)                                                                                       \
    X(Billboard, Offset, SharedAngle)                                                                                 \
    X(Billboard, CentredSquare, Angle3D)                                                                              \
    X(Billboard, CentredSquare, SharedAngle3D)                                                                        \
    X(Billboard, CentredSquare, Angle)                                                                                \
    X(Billboard, CentredSquare, SharedAngle)                                                                          \
    X(Facing, Offset, Angle3D)                                                                                        \
    X(Facing, Offset, Angle)
