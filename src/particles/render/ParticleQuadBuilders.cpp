/*
 * Picks the quad kernel that fits a job's render mode and its particles' data, and runs it on the
 * output cursor. There are two families, one for offset quads and one for centred squares, and a
 * single test decides between them for both the choosing and the building entry points. A render
 * mode without a kernel yields null, and the build functions then write nothing.
 */
#include "particles/render/ParticleQuadBuilders.h"

#include "particles/kernels/QuadKernelSelection.h"

ParticleQuadKernelFunction ChooseOffsetParticleQuadKernel(const ParticleGeometryJob& job,
                                                          const ParticleArrays& particles)
{
    switch (job.settings.renderMode)
    {
    case int16_t(ParticleRenderMode::Billboard):
        // The 3D rotation flag matters to billboards alone; the other modes have their rotation
        // kind fixed in the template arguments.
        return particles.has3DRotation ? ChooseBillboardKernel3D(job, job.settings)
                                       : ChooseBillboardKernel2D(job, job.settings);
    case int16_t(ParticleRenderMode::Stretched):
        return &ParticleQuadKernel<QuadKernelMode::Stretched, QuadShape::Offset, RotationKind::None>;
    case int16_t(ParticleRenderMode::Horizontal):
        return &ParticleQuadKernel<QuadKernelMode::FixedAxis2, QuadShape::Offset, RotationKind::Angle>;
    case int16_t(ParticleRenderMode::Vertical):
        return &ParticleQuadKernel<QuadKernelMode::FixedAxis3, QuadShape::Offset, RotationKind::Angle>;
    // The setting is a raw 16-bit number, so values outside the listed modes end here.
    default:
        return nullptr;
    }
}

ParticleQuadKernelFunction ChooseCentredParticleQuadKernel(const ParticleGeometryJob& job,
                                                           const ParticleArrays& particles)
{
    switch (job.settings.renderMode)
    {
    case int16_t(ParticleRenderMode::Billboard):
        return particles.has3DRotation ? ChooseCentredBillboardKernel3D(job, job.settings)
                                       : ChooseCentredBillboardKernel2D(job, job.settings);
    case int16_t(ParticleRenderMode::Stretched):
        return &ParticleQuadKernel<QuadKernelMode::Stretched, QuadShape::CentredSquare, RotationKind::None>;
    // Both modes share one instance here, while the offset family has one for each, so a change to
    // this kernel reaches both.
    case int16_t(ParticleRenderMode::Horizontal):
    case int16_t(ParticleRenderMode::Vertical):
        return &ParticleQuadKernel<QuadKernelMode::FixedAxis2, QuadShape::CentredSquare, RotationKind::Angle>;
    default:
        return nullptr;
    }
}

namespace {

// A centred square has neither a pivot nor separate sizes per axis, so either one calls for the
// offset shape. The epsilon bounds the squared length: a pivot of 0.1 on one axis is compared as
// 0.01.
bool NeedsOffsetShape(const ParticleGeometryJob& job, const ParticleArrays& particles)
{
    return job.settings.pivot.SqrMagnitude() > kParticlePivotEpsilon || particles.has3DSize;
}

void Run(ParticleQuadKernelFunction kernel, const ParticleGeometryJob& job, const ParticleArrays& particles,
         const RenderValueBuffers& scratch, void* cursor)
{
    if (kernel)
        kernel(cursor, job, job.modules, particles, scratch, job.settings);
}

} // namespace

// Returns the kernel that BuildParticleQuads would run for the same job and particles; keep the
// two on the same test.
ParticleQuadKernelFunction ChooseParticleQuadKernel(const ParticleGeometryJob& job, const ParticleArrays& particles)
{
    return NeedsOffsetShape(job, particles) ? ChooseOffsetParticleQuadKernel(job, particles)
                                            : ChooseCentredParticleQuadKernel(job, particles);
}

void BuildParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                        const RenderValueBuffers& scratch, void* cursor)
{
    if (NeedsOffsetShape(job, particles))
        BuildOffsetParticleQuads(job, particles, scratch, cursor);
    else
        BuildCentredParticleQuads(job, particles, scratch, cursor);
}

// The shape is the caller's choice here: the offset kernel runs even with a zero pivot and uniform
// sizes.
void BuildOffsetParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                              const RenderValueBuffers& scratch, void* cursor)
{
    Run(ChooseOffsetParticleQuadKernel(job, particles), job, particles, scratch, cursor);
}

// Does not look at the pivot or the 3D sizes, so a caller whose particles need them must take the
// offset builder or BuildParticleQuads.
void BuildCentredParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                               const RenderValueBuffers& scratch, void* cursor)
{
    Run(ChooseCentredParticleQuadKernel(job, particles), job, particles, scratch, cursor);
}
