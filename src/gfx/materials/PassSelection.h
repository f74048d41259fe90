#pragma once

#include "gfx/materials/MaterialState.h"

#include <cstdint>

class Material;
class Shader;

// The replacement shader of a render and the tag its sub-shaders are picked by.
struct OverrideShaderSelection
{
    Shader* shader = nullptr;
    int32_t tagId = -1;
};

// Without an override shader the material's current sub-shader; otherwise the
// override's sub-shader whose tag has the material's value (from the sorted
// table, else the material's shader), 0 for a negative tag id, -1 for none.
int32_t SelectOverrideSubShader(const Material& material, const OverrideShaderSelection& selection,
                                const TagOverride* sortedTags, uint32_t tagCount);

// False only when that pass of the current sub-shader of the material's shader
// needs the quality lighting flag (its extra flag byte, from the stored pass) and
// the current level has it off.
bool IsPassAllowedByQuality(int32_t passIndex, const Material& material);
