#pragma once

#include "particles/kernels/ParticleQuadKernel.h"

// The last two levels of the quad kernel choice for billboards, made once per
// renderer and frame: alignment 3 takes the facing instance, otherwise the
// job's shared-rotation bit the shared instance of the shape, otherwise the
// per-particle one. The Select functions pass their arguments on unchanged.
ParticleQuadKernelFunction ChooseBillboardKernel3D(const ParticleGeometryJob& job,
                                                   const ParticleRendererSettings& settings);
ParticleQuadKernelFunction ChooseBillboardKernel2D(const ParticleGeometryJob& job,
                                                   const ParticleRendererSettings& settings);
ParticleQuadKernelFunction ChooseCentredBillboardKernel3D(const ParticleGeometryJob& job,
                                                          const ParticleRendererSettings& settings);
ParticleQuadKernelFunction ChooseCentredBillboardKernel2D(const ParticleGeometryJob& job,
                                                          const ParticleRendererSettings& settings);

void SelectBillboardKernel3D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                             const ParticleArrays& particles, const RenderValueBuffers& scratch,
                             const ParticleRendererSettings& settings);
void SelectBillboardKernel2D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                             const ParticleArrays& particles, const RenderValueBuffers& scratch,
                             const ParticleRendererSettings& settings);
void SelectCentredBillboardKernel3D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                                    const ParticleArrays& particles, const RenderValueBuffers& scratch,
                                    const ParticleRendererSettings& settings);
void SelectCentredBillboardKernel2D(void* cursor, const ParticleGeometryJob& job, const RenderModuleSet& modules,
                                    const ParticleArrays& particles, const RenderValueBuffers& scratch,
                                    const ParticleRendererSettings& settings);
