#pragma once

#include "particles/kernels/ParticleQuadKernel.h"

// Squared pivot lengths above this move quads off their particles.
constexpr float kParticlePivotEpsilon = 1.0e-6f;

// The instance for the renderer's mode: 0 through the billboard selectors of
// the shape, 1 the stretched instance, 2 and 3 the fixed-axis one; null for any
// other mode, which writes no quads.
ParticleQuadKernelFunction ChooseOffsetParticleQuadKernel(const ParticleGeometryJob& job,
                                                          const ParticleArrays& particles);
ParticleQuadKernelFunction ChooseCentredParticleQuadKernel(const ParticleGeometryJob& job,
                                                           const ParticleArrays& particles);
// The Offset shape when the pivot is longer than the epsilon or the store has
// per-axis sizes, else the CentredSquare shape.
ParticleQuadKernelFunction ChooseParticleQuadKernel(const ParticleGeometryJob& job, const ParticleArrays& particles);

// Write the quads of the job's particles at the cursor with the chosen
// instance, passing everything on unchanged.
void BuildParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                        const RenderValueBuffers& scratch, void* cursor);
void BuildOffsetParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                              const RenderValueBuffers& scratch, void* cursor);
void BuildCentredParticleQuads(const ParticleGeometryJob& job, const ParticleArrays& particles,
                               const RenderValueBuffers& scratch, void* cursor);
