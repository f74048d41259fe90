#pragma once

#include "gfx/device/InstancingBuffer.h"

#include <cstdint>

class Material;
class ShaderPass;
class MaterialState;
struct ShaderGlobalState;

// Our texts: the pass tag whose value "On" lets a pass draw instanced, and the
// material tag that restricts batching ("True" never, "LODFading" only nodes
// without level-of-detail fade).
inline constexpr const char* kInstancingPassTag = "Instancing";
inline constexpr const char* kInstancingPassOnValue = "On";
inline constexpr const char* kDisableBatchingTag = "DisableBatching";

// Batching modes of a shader.
constexpr uint32_t kBatchingAny = 0;
constexpr uint32_t kBatchingNever = 1;
constexpr uint32_t kBatchingWithoutLodFade = 2;

// What a pass set-up for a batch gives besides the binding.
struct BatchPassSetup
{
    // The binding lets consecutive nodes be drawn in one call.
    bool allowsCombining = false;
    // The state the instancing buffer must have for this pass (zero without instancing).
    InstancingState instancingState{};
};

// True when the pass can be drawn instanced.
bool ShaderPassSupportsInstancing(const ShaderPass& pass);
// The batching mode the material's shader asks for (its active sub-shader's tag).
uint32_t GetShaderBatchingMode(const Material& material);

// Prepares a material pass for a batch of draws: pass passIndex of the
// sub-shader subShaderIndex, or the given pass of the material's shader when
// pass is set. The binding (the pass's vertex channel mask first), or null when
// the pass cannot be drawn; out says whether nodes may be combined under it and
// the instancing state it needs when instanced.
const uint32_t* ApplyMaterialPassForBatch(MaterialState* materialInfo, ShaderGlobalState& passContext,
                                          Material& material, ShaderPass* pass, int32_t passIndex,
                                          int32_t subShaderIndex, bool instanced, BatchPassSetup& out);
