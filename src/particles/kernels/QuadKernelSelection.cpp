/*
 * Turns a renderer's alignment and the job's rotation flag into one quad kernel instance. A single
 * template holds the whole decision; the Choose functions bind it to a quad shape and a pair of
 * rotation kinds and return a function pointer without running it. The Select functions have the
 * kernel signature themselves, so they fit wherever a kernel pointer is expected: each makes the
 * matching choice and calls the result at once. No state is kept between calls.
 */
#include "particles/kernels/QuadKernelSelection.h"

namespace {

// Turned and Shared must be the per-particle and shared forms of the same rotation, since the flag
// alone decides between them. The combinations reached from here are all in the instance list of
// ParticleQuadKernel.h; a new one needs its entry there.
template <QuadShape Shape, RotationKind Turned, RotationKind Shared>
ParticleQuadKernelFunction ChooseBillboard(const ParticleGeometryJob& job, const ParticleRendererSettings& settings)
{
    // Facing quads serve both shapes and turn every particle by its own rotation.
    if (settings.alignment == kParticleAlignFacing)
        return &ParticleQuadKernel<QuadKernelMode::Facing, QuadShape::Offset, Turned>;
    // Tested after the alignment because the list has no facing kernel with a shared rotation. In
    // the centred 2D choice this bit gives Billboard, CentredSquare, SharedAngle, but facing
    // alignment gives Facing, Offset, Angle whatever the bit is.
    if (job.flags & kSheetSharedRotation)
        return &ParticleQuadKernel<QuadKernelMode::Billboard, Shape, Shared>;
    return &ParticleQuadKernel<QuadKernelMode::Billboard, Shape, Turned>;
}

} // namespace

ParticleQuadKernelFunction ChooseBillboardKernel3D(const ParticleGeometryJob& job,
                                                   const ParticleRendererSettings& settings)
{
    return ChooseBillboard<QuadShape::Offset, RotationKind::Angle3D, RotationKind::SharedAngle3D>(job, settings);
}

ParticleQuadKernelFunction ChooseBillboardKernel2D(const ParticleGeometryJob& job,
                                                   const ParticleRendererSettings& settings)
{
    return ChooseBillboard<QuadShape::Offset, RotationKind::Angle, RotationKind::SharedAngle>(job, settings);
}

// Under facing alignment this returns the same instance as ChooseBillboardKernel3D; the shapes
// differ only for the other alignments.
ParticleQuadKernelFunction ChooseCentredBillboardKernel3D(const ParticleGeometryJob& job,
                                                          const ParticleRendererSettings& settings)
{
    return ChooseBillboard<QuadShape::CentredSquare, RotationKind::Angle3D, RotationKind::SharedAngle3D>(job,
                                                                                                         settings);
}

ParticleQuadKernelFunction ChooseCentredBillboardKernel2D(const ParticleGeometryJob& job,
                                                          const ParticleRendererSettings& settings)
{
    return ChooseBillboard<QuadShape::CentredSquare, RotationKind::Angle, RotationKind::SharedAngle>(job, settings);
}

void SelectBillboardKernel3D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                             const ParticleArrays& particles, const RenderValueBuffers& scratch,
                             const ParticleRendererSettings& settings)
{
    // The choice is repeated on every call, from the same job and settings that the kernel then
    // receives.
    ChooseBillboardKernel3D(job, settings)(cursor, job, modules, particles, scratch, settings);
}

void SelectBillboardKernel2D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                             const ParticleArrays& particles, const RenderValueBuffers& scratch,
                             const ParticleRendererSettings& settings)
{
    ChooseBillboardKernel2D(job, settings)(cursor, job, modules, particles, scratch, settings);
}

void SelectCentredBillboardKernel3D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                                    const ParticleArrays& particles, const RenderValueBuffers& scratch,
                                    const ParticleRendererSettings& settings)
{
    ChooseCentredBillboardKernel3D(job, settings)(cursor, job, modules, particles, scratch, settings);
}

void SelectCentredBillboardKernel2D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                                    const ParticleArrays& particles, const RenderValueBuffers& scratch,
                                    const ParticleRendererSettings& settings)
{
    ChooseCentredBillboardKernel2D(job, settings)(cursor, job, modules, particles, scratch, settings);
}
