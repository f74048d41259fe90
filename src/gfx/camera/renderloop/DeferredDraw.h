#pragma once

#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/RenderItem.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/view/DrawNode.h"

#include <cstddef>
#include <cstdint>

// The draw key a deferred draw loop set up last: a different one flushes the
// batcher and sets the pass up again.
struct DrawKeyState
{
    bool valid = false;
    MaterialState* state = nullptr;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    uint32_t key = 0;
    uint32_t lightmapWord = 0;
    int32_t reference = -1;
};

inline const SubShader* DeferredSubShaderOf(const Shader* shader, int32_t index)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || index < 0 || index >= runtime->GetSubShaderCount())
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

// Adds the item to the batcher once per pass of its sub-shader with the mode.
// On a changed key (material, shader, pass, state key, lightmap word, stencil
// reference, or a node the pending run cannot take): flush, the
// level-of-detail keyword and transform sign, beforeSetup(node), the pass set-up,
// afterSetup(node).
template <class BeforeSetup, class AfterSetup>
void AddModePasses(ShaderGlobalState& passContext, GraphicsDevice& device, const DrawNode* nodes, const RenderItem& item,
                   int32_t subShader, int32_t mode, DrawBatcher& batcher, DrawKeyState& last, int32_t reference,
                   BeforeSetup beforeSetup, AfterSetup afterSetup)
{
    const DrawNode& node = nodes[item.nodeIndex];
    const SubShader* sub = DeferredSubShaderOf(item.shader, subShader);
    MaterialState* state =
        item.materialSlot < uint32_t(node.materialCount) ? node.materials[item.materialSlot].properties : nullptr;
    Material* material = MaterialOfState(state);
    if (!sub || !material)
        return;
    const uint32_t key = ObjectStateKey(subShader, node);
    for (size_t p = 0; p < sub->passes.size(); ++p)
    {
        ShaderPass* pass = sub->passes[p];
        if (!pass || pass->GetModeIndex() != mode)
            continue;
        const bool changed = !last.valid || last.state != state || last.shader != item.shader || last.pass != pass ||
                             last.key != key || last.lightmapWord != node.lightmapWord ||
                             last.reference != reference || !batcher.CanAdd(node);
        if (changed)
        {
            batcher.Flush();
            last = {true, state, item.shader, pass, key, node.lightmapWord, reference};
            ApplyStateKey(passContext, device, key);
            beforeSetup(node);
            batcher.SetupPass(passContext, state, *material, pass, int32_t(p), node.drawFlags, false, subShader);
            afterSetup(node);
        }
        batcher.Add({item.nodeIndex, item.subMeshIndex});
    }
}
