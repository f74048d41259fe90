/*
 * Tells batching code whether a pass can be instanced, how the material's shader limits batching,
 * and what a pass set-up allows once it is applied. ApplyMaterialPassForBatch applies the pass and
 * describes the result in a BatchPassSetup.
 */
#include "gfx/materials/BatchPassSetup.h"

#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <cstring>

bool ShaderPassSupportsInstancing(const ShaderPass& pass)
{
    const int32_t tag = ShaderTagRegistry::Intern(kInstancingPassTag);
    if (tag < 0)
        return false;
    const auto found = pass.GetTags().find(tag);
    // Tag names and values are both interned ids, so this compares integers, not text.
    return found != pass.GetTags().end() &&
           found->second == ShaderTagRegistry::Intern(kInstancingPassOnValue);
}

uint32_t GetShaderBatchingMode(const Material& material)
{
    const String value = material.GetTag(kDisableBatchingTag, true, "");
    // The match is exact and case-sensitive: "true" or a missing tag ends in kBatchingAny.
    if (std::strcmp(value.c_str(), "True") == 0)
        return kBatchingNever;
    if (std::strcmp(value.c_str(), "LODFading") == 0)
        return kBatchingWithoutLodFade;
    return kBatchingAny;
}

const uint32_t* ApplyMaterialPassForBatch(MaterialState* materialInfo, ShaderGlobalState& passContext,
                                          Material& material, ShaderPass* pass, int32_t passIndex,
                                          int32_t subShaderIndex, bool instanced, BatchPassSetup& out)
{
    // Cleared first, so a pass that cannot be applied leaves combining off and the instancing
    // state zero.
    out = BatchPassSetup{};
    const uint32_t* binding =
        pass ? material.ApplyPassOfShader(*pass, passContext, material.GetShader(), passIndex, true)
             : material.ApplyPass(passIndex, passContext, subShaderIndex < 0 ? 0 : subShaderIndex, true);
    if (!binding)
        return nullptr;
    // A pass whose device states are made per draw cannot be shared by a run of nodes.
    out.allowsCombining = !(pass && pass->HasDrawTimeStates());
    if (instanced)
    {
        // The set-up the buffer follows: which properties, which pass, which channels.
        const uintptr_t info = reinterpret_cast<uintptr_t>(materialInfo);
        const uintptr_t passWord = reinterpret_cast<uintptr_t>(pass);
        out.instancingState.words[0] = uint32_t(info);
        // Each pointer is split into low and high halves: 0x123456780 gives 0x23456780 and 0x1.
        // Widening before the shift keeps it defined where pointers have 32 bits.
        out.instancingState.words[1] = uint32_t(uint64_t(info) >> 32);
        out.instancingState.words[2] = uint32_t(passWord);
        out.instancingState.words[3] = uint32_t(uint64_t(passWord) >> 32);
        out.instancingState.words[4] = uint32_t(passIndex);
        out.instancingState.words[5] = *binding;
    }
    return binding;
}
