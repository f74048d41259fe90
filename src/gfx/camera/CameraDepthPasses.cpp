/*
 * Draws lists of render items outside the main passes, either into depth through the shadow-caster
 * pass or with a replacement shader's full set of passes. Both entry points share
 * DrawItemsOnePassEach and differ in the chooser they hand it: the chooser picks an item's
 * subshader, reports its index and says through allPasses which passes to draw. An item that finds
 * no material, subshader or suitable pass is left out without an error.
 */
#include "gfx/camera/CameraRenderLoopHooks.h"

#include "gfx/camera/CameraCull.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/view/DrawNode.h"
#include "scene/effects/ShaderSettings.h"

namespace
{

// The pass mode of the shadow-caster passes, which also write the depth textures.
constexpr int32_t kCasterPassMode = 6;

MaterialState* ItemMaterialState(const DrawNode& node, const RenderItem& item)
{
    // A slot beyond the node's materials yields null, and the item is then skipped for lack of a
    // material.
    return item.materialSlot < uint32_t(node.materialCount) ? node.materials[item.materialSlot].properties : nullptr;
}

const SubShader* SubShaderOf(const Shader* shader, int32_t index)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return nullptr;
    // A negative index asks for the shader's active subshader. That one may be negative too, so
    // the range test below comes after the substitution.
    if (index < 0)
        index = runtime->GetActiveSubShaderIndex();
    if (index < 0 || index >= runtime->GetSubShaderCount())
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

// One draw per item: the depth passes draw few objects (the leftovers of the
// deferred paths and the transparent ones), so batching would not pay.
template <typename ChoosePass>
void DrawItemsOnePassEach(RenderLoop& loop, const DynamicArray<RenderItem>& items, ShaderGlobalState* state,
                          ChoosePass&& choose)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // A null state means the global shader state, so callers need to pass one only when recording
    // elsewhere.
    ShaderGlobalState* passContext = state ? state : GetShaderGlobalState();
    if (!device || !passContext || !loop.nodes || items.empty())
        return;
    DrawBatcher batcher;
    batcher.Begin(nullptr, loop.nodes, false, false);
    for (const RenderItem& item : items)
    {
        if (item.nodeIndex >= loop.nodeCount)
            continue;
        const DrawNode& node = loop.nodes[item.nodeIndex];
        MaterialState* materialState = ItemMaterialState(node, item);
        Material* material = MaterialOfState(materialState);
        if (!material)
            continue;
        // The chooser writes the index it settled on here, and ObjectStateKey needs that index, so
        // it must match the subshader returned.
        int32_t subShader = -1;
        const SubShader* sub = choose(item, materialState, subShader);
        if (!sub)
            continue;
        const auto draw = [&](int32_t passIndex)
        {
            ShaderPass* pass = sub->passes[uint32_t(passIndex)];
            if (!pass)
                return;
            // The object's state is applied before its draw and again for each pass.
            ApplyStateKey(*passContext, *device, ObjectStateKey(subShader, node));
            batcher.DrawSingle(*passContext, materialState, *material, pass, passIndex, item.nodeIndex,
                               item.subMeshIndex, false);
        };
        // With allPasses unset, a subshader that has no caster pass makes the item draw nothing,
        // which keeps shaders without one out of the depth texture.
        if (choose.allPasses)
            for (int32_t p = 0; p < int32_t(sub->passes.size()); ++p)
                draw(p);
        else if (const int32_t p = sub->FindPassWithMode(kCasterPassMode); p >= 0 && p < int32_t(sub->passes.size()))
            draw(p);
    }
    // Skipped items only continue the loop, so the batcher's Begin above is matched by this Flush
    // and End whatever the items contain.
    batcher.Flush();
    batcher.End();
}

struct CasterPassChoice
{
    // Held by reference: the chooser is a temporary that lives only for the draw call, while the
    // record belongs to the caller.
    const ReplacementShaderRecord& replacement;
    bool allPasses = false;
    const SubShader* operator()(const RenderItem& item, const MaterialState* state, int32_t& subShader) const
    {
        if (replacement.shader)
        {
            subShader = FindReplacementSubShader(replacement, state);
            // A set replacement shader is final. If none of its subshaders matches the material,
            // the item is dropped rather than drawn with its own shader.
            return subShader >= 0 ? SubShaderOf(replacement.shader, subShader) : nullptr;
        }
        const RuntimeShader* runtime = item.shader ? item.shader->GetRuntimeShader() : nullptr;
        // The index is resolved here, although SubShaderOf could do it, because the caller needs
        // the real number for the state key. Without a runtime shader it stays -1 and SubShaderOf
        // returns null.
        subShader = item.subShaderIndex >= 0 ? item.subShaderIndex
                                             : (runtime ? runtime->GetActiveSubShaderIndex() : -1);
        return SubShaderOf(item.shader, subShader);
    }
};

struct ReplacementChoice
{
    ReplacementShaderRecord replacement;
    bool allPasses = true;
    const SubShader* operator()(const RenderItem&, const MaterialState* state, int32_t& subShader) const
    {
        subShader = FindReplacementSubShader(replacement, state);
        return subShader >= 0 ? SubShaderOf(replacement.shader, subShader) : nullptr;
    }
};

} // namespace

void DrawItemsDepthPass(RenderLoop& loop, const DynamicArray<RenderItem>& items,
                        const ReplacementShaderRecord& replacement, ShaderGlobalState* state)
{
    DrawItemsOnePassEach(loop, items, state, CasterPassChoice{replacement});
}

void DrawItemsWithReplacementShader(RenderLoop& loop, const DynamicArray<RenderItem>& items, Shader* shader,
                                    const char* tag, ShaderGlobalState* state)
{
    if (!shader)
        return;
    // A null or empty tag becomes -1 without building a String, the same id that GetShaderTagId
    // gives for an empty one.
    const ReplacementShaderRecord replacement{shader, tag && *tag ? GetShaderTagId(String(tag)) : -1};
    DrawItemsOnePassEach(loop, items, state, ReplacementChoice{replacement});
}
