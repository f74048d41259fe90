#pragma once

#include <cstdint>

class ReferenceBatch;
class Renderer;
struct DrawNode;
struct DrawNodeQueue;

// The parts of filling a draw node from a renderer that every renderer kind's
// node filler shares.

// Transform, bounds, lightmap and sort fields from the renderer (whose
// transform data must be current), with the level-of-detail fade.
void FillNodeTransform(const Renderer& renderer, float lodFade, DrawNode& node);
// One slot per material, in the queue's chunk memory, each holding a
// reference to the material's property state (the default material's for an
// empty slot). onJob looks materials up without loading and without building:
// an empty slot or a material that is not live or not ready makes the call
// give back the slots taken so far and answer false.
// With a batch, the job's references are gathered there (see ReferenceBatch).
bool FillNodeMaterials(Renderer& renderer, DrawNodeQueue& queue, DrawNode& node, bool onJob,
                       ReferenceBatch* batch = nullptr);
// Drops the node's references to its material states; with a batch, those
// it gathered and has not yet applied are taken back from it.
void ReleaseNodeMaterials(DrawNode& node, ReferenceBatch* batch = nullptr);
// A new node of the queue filled from the renderer on the main thread (its
// transform data brought up to date first); its index, or -1 when its
// materials cannot be had (nothing appended).
int32_t FillDrawNode(DrawNodeQueue& queue, Renderer& renderer, float lodFade);
