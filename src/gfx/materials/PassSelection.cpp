/*
 * Answers two questions asked before a pass is drawn: which sub-shader to use when a render
 * replaces the material's shader, and whether the quality level permits a pass. Both start from
 * the material's own shader and tolerate a missing one.
 */
#include "gfx/materials/PassSelection.h"

#include "gfx/materials/Material.h"
#include "app/quality/QualityLevels.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"

#include <algorithm>

int32_t SelectOverrideSubShader(const Material& material, const OverrideShaderSelection& selection,
                                const TagOverride* sortedTags, uint32_t tagCount)
{
    const Shader* own = material.GetShader();
    if (!selection.shader)
        return own ? own->GetActiveSubShaderIndex() : 0;
    if (selection.tagId < 0)
        return 0;
    // Negative means no value found yet. The table must be sorted by tag id for this search, and
    // an entry in it wins over the shader's own tag.
    int32_t value = -1;
    const TagOverride* end = sortedTags + tagCount;
    const TagOverride* found = std::lower_bound(sortedTags, end, selection.tagId,
                                                [](const TagOverride& entry, int32_t id) { return entry.tagId < id; });
    if (found != end && found->tagId == selection.tagId)
        value = found->valueId;
    if (value < 0)
    {
        const RuntimeShader* runtime = own ? own->GetRuntimeShader() : nullptr;
        value = runtime ? runtime->FindTagValue(selection.tagId, true) : -1;
        // With no value on either side there is nothing to match, so the override shader is not
        // searched.
        if (value < 0)
            return -1;
    }
    return selection.shader->FindSubShaderWithTag(selection.tagId, value);
}

// Anything that cannot be resolved, such as a missing shader, an index out of range or an empty
// slot, counts as allowed. The quality flag is consulted only for a pass whose extra flag is set.
bool IsPassAllowedByQuality(int32_t passIndex, const Material& material)
{
    const Shader* shader = material.GetShader();
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return true;
    const auto& subShaders = runtime->GetSubShaders();
    const int32_t subIndex = shader->GetActiveSubShaderIndex();
    // The negative test comes first because the cast would turn -1 into a huge unsigned index.
    if (subIndex < 0 || size_t(subIndex) >= subShaders.size() || !subShaders[size_t(subIndex)])
        return true;
    const auto& passes = subShaders[size_t(subIndex)]->passes;
    if (passIndex < 0 || uint32_t(passIndex) >= passes.size() || !passes[uint32_t(passIndex)])
        return true;
    if (passes[uint32_t(passIndex)]->GetExtraFlag() == 0)
        return true;
    return GetQualityLightingFlag();
}
