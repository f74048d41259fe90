/*
 * Turns the render items of a forward pass into the data its drawing needs: a light list per item,
 * an entry per drawable shader pass and the records of the lights that need shadows.
 * PrepareForwardPass walks the items once, looking up each node's light candidates, building its
 * list and then testing the shader passes against that list. The receiver bounds gathered on the
 * way are complete only after the last item, so PrepareShadowLights runs after the loop. It looks
 * up cached shadow data or has casters prepared through the hooks.
 */
#include "core/memory/NewTagged.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"

#include <algorithm>

namespace
{

// The pass-mode index of the additional-light pass.
constexpr int32_t kForwardAddModeIndex = 2;
// How many items ahead the preparation asks for a node.
constexpr uint32_t kPrefetchNodeAhead = 8;

// The low 16 bits decide, and their two top values mean no lightmap: masking bit 0 turns both
// 0xFFFE and 0xFFFF into 0xFFFE, while a value such as 3 becomes 2 and passes.
bool NodeHasLightmap(const DrawNode& node)
{
    return (uint16_t(node.lightmapWord) & 0xFFFEu) != 0xFFFEu;
}

bool NodeUsesLightProbes(const DrawNode& node)
{
    return ((node.typeWord >> 16) & 3u) != 0;
}

// Answers null for a missing shader and for an index out of range, so the -1 of an unsuccessful
// group choice can be passed in.
const SubShader* SubShaderOf(const Shader* shader, int32_t index)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || index < 0 || index >= runtime->GetSubShaderCount())
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

int32_t GroupChoice(const Shader* shader, int32_t group)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetGroupChoice(group) : -1;
}

bool HasForwardAddPass(const SubShader& subShader)
{
    for (const ShaderPass* pass : subShader.passes)
        if (pass && pass->GetModeIndex() == kForwardAddModeIndex)
            return true;
    return false;
}

bool CastsShadows(const ActiveLight* light)
{
    return light && light->settings && light->settings->shadows.shadowKind != 0;
}

void WidenRecord(ShadowLightRecord& record, const AABB& bounds)
{
    const Vector3 low = bounds.GetMin();
    const Vector3 high = bounds.GetMax();
    record.receiverMin = Vector3(std::min(record.receiverMin.x, low.x), std::min(record.receiverMin.y, low.y),
                                 std::min(record.receiverMin.z, low.z));
    record.receiverMax = Vector3(std::max(record.receiverMax.x, high.x), std::max(record.receiverMax.y, high.y),
                                 std::max(record.receiverMax.z, high.z));
}

} // namespace

// The result borrows the arrays of lists. If the lists do not cover the queue's nodes it stays
// empty, and Get then reports no candidates.
NodeLightCandidates NodeLightCandidates::Of(const PerObjectLightLists& lists, uint32_t queueNodeCount)
{
    NodeLightCandidates out;
    if (!lists.Covers(queueNodeCount))
        return out;
    out.candidates = lists.pairs.data();
    out.offsets = lists.offsets.data();
    out.nodeCount = queueNodeCount;
    return out;
}

void NodeLightCandidates::Get(uint32_t n, const LightCandidate*& first, int32_t& count, bool& filter) const
{
    first = nullptr;
    count = 0;
    filter = false;
    if (!offsets || n >= nodeCount)
        return;
    // A node's range ends where the next one begins, so offsets needs nodeCount + 1 values. The
    // mask strips the flag bits: masked offsets 5 and 9 give candidates 5 to 8 and a count of 4.
    const uint32_t begin = offsets[n] & kNodeLightsOffsetMask;
    const uint32_t end = offsets[n + 1] & kNodeLightsOffsetMask;
    if (end <= begin)
        return;
    first = candidates + begin;
    count = int32_t(end - begin);
    filter = (offsets[n] & kNodeLightsFadingGroupBit) != 0;
}

ForwardPassData* PrepareForwardPass(RenderLoop& loop, const DynamicArray<RenderItem>& items,
                                    const RenderLoopCullResults& cullResults, bool opaque,
                                    const ForwardPreparationSettings& settings)
{
    ForwardPassData* data = NewTagged<ForwardPassData>(kRenderLoopCategory);
    if (!data)
        return nullptr;
    const uint32_t count = items.size();
    data->loop = &loop;
    data->opaque = opaque;
    // The items are copied because the loop writes the chosen sub-shader index into them, and the
    // entries refer to this copy by index.
    data->items.ResizeUninitialized(count);
    std::copy(items.begin(), items.end(), data->items.begin());
    data->lightListOffsets.Reserve(count);
    data->lightLists.Reserve(count * kForwardLightListReservePerItem);
    data->entries.Reserve(count * 2);
    data->qualityShadowSetting = settings.qualityShadowSetting;
    // The scene's ambient light and its light probes, which light the
    // probe-lit objects' lists.
    FillLightingSnapshot(data->lightingSnapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    data->flags &= ~kForwardSingleJob;

    const bool vertexLitPath = cullResults.renderPath == kRenderPathVertexLit;
    int32_t pixelLightLimit = settings.pixelLightLimit;
    float shadowDistance = settings.shadowDistance;
    bool shadowsOn = opaque && settings.shadowsEnabled;
    bool extraShadowsOn = shadowsOn && settings.additionalLightShadows;
    if (vertexLitPath)
    {
        pixelLightLimit = 0;
        shadowDistance = 0.0f;
        shadowsOn = false;
        extraShadowsOn = false;
    }
    if (shadowsOn)
        data->flags |= kForwardShadowsEnabled;

    static const ActiveLightTable kNoLights;
    const ActiveLightTable& lights = cullResults.lights ? *cullResults.lights : kNoLights;
    const NodeLightCandidates& candidates = cullResults.lightCandidates;
    bool haveMainShadow = false;
    // Only the flags differ from item to item; the snapshot is copied once.
    LightListSettings listSettings;
    listSettings.pixelLightLimit = pixelLightLimit;
    listSettings.snapshot = data->lightingSnapshot;

    for (uint32_t n = 0; n < count; ++n)
    {
        // The items follow the render-item order, their nodes no memory order:
        // the node read a few items later is asked for now.
        if (n + kPrefetchNodeAhead < count)
        {
            // Steps of 64 bytes touch the node's cache lines; the extra request for its last byte
            // covers a node that does not start on a line boundary. The last eight items have
            // nothing ahead of them to request.
            const auto* ahead = reinterpret_cast<const char*>(&loop.nodes[data->items[n + kPrefetchNodeAhead].nodeIndex]);
            for (uint32_t offset = 0; offset < sizeof(DrawNode); offset += 64)
                __builtin_prefetch(ahead + offset);
            __builtin_prefetch(ahead + sizeof(DrawNode) - 1);
        }
        RenderItem& item = data->items[n];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        listSettings.flags = 0;
        const bool lightmapped = NodeHasLightmap(node);
        if (lightmapped)
            listSettings.flags |= kLightListLightmapped;
        if (NodeUsesLightProbes(node))
            listSettings.flags |= kLightListProbeAmbient;
        // Pushed for each item before its list is built, so that offset n is where item n's list
        // starts, even for an item that draws nothing.
        data->lightListOffsets.PushBack(int32_t(data->lightLists.size()));

        int32_t subShaderIndex = item.subShaderIndex;
        // -1 means no choice has been made yet. The forward group is tried first, then the
        // vertex-lit group, which also marks the item vertex-lit; on the vertex-lit path the
        // forward group is skipped. If both fail, -1 remains and SubShaderOf answers null.
        if (subShaderIndex == -1)
        {
            subShaderIndex = vertexLitPath ? -1 : GroupChoice(item.shader, kForwardPassGroup);
            if (subShaderIndex == -1)
            {
                subShaderIndex = GroupChoice(item.shader, kVertexLitPassGroup);
                if (subShaderIndex != -1)
                    listSettings.flags |= kLightListVertexLit;
            }
            item.subShaderIndex = int16_t(subShaderIndex);
        }
        const SubShader* subShader = SubShaderOf(item.shader, subShaderIndex);
        const bool vertexLitItem = (listSettings.flags & kLightListVertexLit) != 0;
        const bool perPixel = subShader && HasForwardAddPass(*subShader);
        // Without an additional-light pass nothing could draw further pixel lights. Vertex-lit
        // items are left out, their own flag being set already.
        if (!vertexLitItem && !perPixel)
            listSettings.flags |= kLightListNoPixelLights;

        LightListObject object;
        object.layer = node.renderable ? node.renderable->GetLayer() : 0;
        object.worldBounds = node.worldBounds;
        object.flags = node.typeWord;
        object.probeCell = NodeProbeCell(node);
        const LightCandidate* first = nullptr;
        int32_t candidateCount = 0;
        bool filter = false;
        candidates.Get(item.nodeIndex, first, candidateCount, filter);
        // Taken before the build, which appends at the end. The reference to the list holds until
        // the next item's list is appended, as that may move the storage.
        const uint32_t offset = data->lightLists.size();
        BuildObjectLightList(data->lightLists, first, candidateCount, lights, object, filter, listSettings);
        const ObjectLightList& list = LightListAt(data->lightLists, offset);
        const bool hasAdditionalLights = list.perPixelLightCount != 0;

        if (shadowsOn && (node.typeWord & 0x100u) != 0 &&
            loop.cullParameters.IsInShadowCasterBounds(node.worldBounds))
        {
            const ActiveLight* main = list.mainLight;
            if (CastsShadows(main))
            {
                // The first shadow-casting main light found becomes the pass's main shadow light.
                // Later items with the same light widen its box; items with another main light put
                // that one among the further lights.
                if (!haveMainShadow)
                {
                    haveMainShadow = true;
                    data->mainShadowLight = main;
                    data->mainShadow.light = main;
                    data->mainShadow.receiverMin = node.worldBounds.GetMin();
                    data->mainShadow.receiverMax = node.worldBounds.GetMax();
                }
                else if (main == data->mainShadowLight)
                    WidenRecord(data->mainShadow, node.worldBounds);
                else
                    AddShadowLight(*main, node.worldBounds, loop.worldToView, shadowDistance, data->shadowLights);
            }
            if (extraShadowsOn && perPixel)
            {
                const ActiveLight* const* pixelLights = list.GetLights();
                for (int32_t l = 0; l < list.perPixelLightCount; ++l)
                {
                    const ActiveLight* light = pixelLights[l];
                    // A light added here by an early item may still become the main light at a
                    // later one; PrepareShadowLights then skips its extra record.
                    if (light && light != data->mainShadowLight && CastsShadows(light) && light->castsShadowsHere)
                        AddShadowLight(*light, node.worldBounds, loop.worldToView, shadowDistance,
                                       data->shadowLights);
                }
            }
        }

        if (!subShader)
            continue;
        auto drawable = [&](const ShaderPass& pass)
        {
            if ((pass.GetExtraFlag() & 1u) != 0 && !settings.qualityFeatureOn)
                return false;
            return IsForwardPassDrawable(ForwardLightModeOfPassMode(pass.GetModeIndex()), vertexLitItem, lightmapped,
                                         settings.secondLightmapEncoding, hasAdditionalLights);
        };
        // The entries only need to know whether the item has two or more drawable passes, so
        // counting stops at 2.
        int32_t drawableCount = 0;
        for (const ShaderPass* pass : subShader->passes)
            if (pass && drawable(*pass) && ++drawableCount == 2)
                break;
        bool firstOfItem = true;
        // p counts null and undrawable passes too, because the flags store the pass's place in the
        // sub-shader.
        for (uint32_t p = 0; p < subShader->passes.size(); ++p)
        {
            ShaderPass* pass = subShader->passes[p];
            if (!pass || !drawable(*pass))
                continue;
            const bool grabs = pass->GetKind() == kShaderPassGrab;
            // One grab pass anywhere puts the whole forward pass into a single job.
            if (grabs)
                data->flags |= kForwardSingleJob;
            ForwardPassEntry entry;
            entry.pass = pass;
            entry.itemIndex = n;
            entry.passFlags = MakeForwardPassFlags(int32_t(p), ForwardLightModeOfPassMode(pass->GetModeIndex()),
                                                   firstOfItem, drawableCount >= 2,
                                                   (listSettings.flags & (kLightListLightmapped |
                                                                          kLightListProbeAmbient)) != 0,
                                                   grabs);
            data->entries.PushBack(entry);
            firstOfItem = false;
        }
    }
    // A null answer means that the main light has neither cached nor prepared shadow data, and
    // RenderForward passes that on to the drawing.
    if (haveMainShadow || !data->shadowLights.empty())
        data->mainShadowLight = PrepareShadowLights(*data, data->mainShadowLight, cullResults);
    // Mode 1 asks for the coarse order outright, mode 0 leaves it to the device, and other modes
    // and transparent passes do without it.
    data->coarseFrontToBack = opaque && (settings.opaqueSortMode == 1 ||
                                         (settings.opaqueSortMode == 0 && !settings.deviceSortsCoarsely));
    return data;
}

ForwardShadowHooks& GetForwardShadowHooks()
{
    static ForwardShadowHooks hooks;
    return hooks;
}

const ActiveLight* PrepareShadowLights(ForwardPassData& data, const ActiveLight* mainLight,
                                       const RenderLoopCullResults& cullResults)
{
    const ForwardShadowHooks& hooks = GetForwardShadowHooks();
    const CameraView* target = data.loop ? data.loop->camera : nullptr;
    const ActiveLight* result = nullptr;
    if (mainLight)
    {
        ShadowLightRecord& record = data.mainShadow;
        record.cachedShadowData = hooks.findCachedShadowData ? hooks.findCachedShadowData(target, *mainLight) : nullptr;
        if (record.cachedShadowData)
        {
            record.texture = hooks.cachedShadowMap ? hooks.cachedShadowMap(record.cachedShadowData) : nullptr;
            result = mainLight;
        }
        else
        {
            // The box is widened on each side and then turned into centre and half size. On an
            // axis from 0 to 2 with an epsilon e, low is -e and high is 2 + e, giving centre 1 and
            // half size 1 + e; a flat receiver so keeps some thickness.
            const Vector3 widen(kShadowReceiverBoundsEpsilon, kShadowReceiverBoundsEpsilon,
                                kShadowReceiverBoundsEpsilon);
            const Vector3 low = record.receiverMin - widen;
            const Vector3 high = record.receiverMax + widen;
            const AABB bounds((low + high) * 0.5f, (high - low) * 0.5f);
            // The record holds this data until ReleaseForwardShadows hands it back.
            record.createdShadowData =
                hooks.prepareShadowCasters ? hooks.prepareShadowCasters(cullResults, *mainLight, bounds) : nullptr;
            if (record.createdShadowData)
                result = mainLight;
        }
    }
    // Further lights get just the cache lookup here; no casters are prepared for them.
    for (ShadowLightRecord& record : data.shadowLights)
    {
        if (!record.light || record.light == mainLight)
            continue;
        record.cachedShadowData =
            hooks.findCachedShadowData ? hooks.findCachedShadowData(target, *record.light) : nullptr;
        if (record.cachedShadowData && hooks.cachedViewMatrix)
            record.viewMatrix = hooks.cachedViewMatrix(record.cachedShadowData);
    }
    return result;
}
