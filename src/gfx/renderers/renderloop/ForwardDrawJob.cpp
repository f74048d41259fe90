/*
 * Draws one queue range of a forward pass, split over several jobs. DrawForward prepares shadow
 * maps, camera state and flags, then SubmitForwardDrawJobs cuts the sorted entries into ranges,
 * makes one ForwardDrawJob per range and lets the device run them. Run walks its range and groups
 * neighbouring entries of equal state in a DrawBatcher; JobValues and RememberedState track what
 * was last sent, so a change flushes the batch before new state goes out. Additive passes skip the
 * batch and draw once per pixel light. The sort must finish before cursors or draws read the
 * entries, and DrawForward gives up the pass data at its end.
 */
#include "gfx/renderers/renderloop/ForwardDrawJob.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/renderers/lighting/NodeLightmapBinding.h"
#include "gfx/renderers/renderloop/DrawBatcher.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "gfx/renderers/renderloop/RenderLoopUtilities.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "scene/lights/LightCulling.h"
#include "scene/lights/LightShaderSetup.h"
#include "types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The table is built on the first call and shared by reference. Its entries may be empty, so
// callers test an entry before calling it and otherwise use a fallback or skip the step.
ForwardDrawHooks& GetForwardDrawHooks()
{
    static ForwardDrawHooks hooks;
    return hooks;
}

// The job fills a context of its own from the frame's, because Run rewrites keyword bits and sheet
// values in it while other jobs may be running. The reference taken on the render loop is given
// back by the destructor.
ForwardDrawJob::ForwardDrawJob(RenderLoop& renderLoop, const ShaderGlobalState& frameContext,
                               const ForwardDrawJobRange& jobRange, int32_t minQueue, int32_t maxQueue)
    : loop(&renderLoop), range(jobRange), queueMin(minQueue), queueMax(maxQueue)
{
    passContext.CopyFrom(frameContext);
    renderLoop.Retain();
}

ForwardDrawJob::~ForwardDrawJob()
{
    RenderLoop::ReleaseReference(loop);
}

namespace
{

// Scale 1 and offset 0, used for nodes without lightmap values of their own and as the value sent
// before the first entry.
constexpr Vector4 kUnlitScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};

// Looks the material up again by the owner id stored in the state, so a destroyed material gives
// null. A null state, an owner of 0 and an object of another class give null too, and Run then
// skips the entry.
Material* MaterialOfState(MaterialState* state)
{
    SceneObject* object = state && state->owner ? FindLiveObject(state->owner) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// Compares bytes, not numbers: 0.0 and -0.0 count as different, which costs an extra send but
// cannot hide a change.
bool SameVector(const Vector4& a, const Vector4& b)
{
    return std::memcmp(&a, &b, sizeof(Vector4)) == 0;
}

// ClearShadowKeywords works on an unsigned word while the context stores a signed one, hence the
// round trip through a local.
void ClearShadowKeywordBits(ShaderGlobalState& passContext)
{
    uint32_t flags = uint32_t(passContext.value);
    ClearShadowKeywords(flags);
    passContext.value = int32_t(flags);
}

bool HasShadowKeywords(const ShaderGlobalState& passContext)
{
    return (uint32_t(passContext.value) & kShadowKeywordMask) != 0;
}

// A light without settings counts as casting none.
bool CastsShadows(const ActiveLight& light)
{
    return light.settings && light.settings->shadows.shadowKind != 0;
}

// The record that holds the light's shadow map: the main one, else the array's.
const ShadowLightRecord* FindShadowRecord(const ForwardPassData& data, const ActiveLight* light)
{
    if (!light)
        return nullptr;
    // Both the pass's main shadow light and the main record must name this light; otherwise the
    // search goes on in the array. The returned pointer refers into data, so it holds as long as
    // the records stay in place.
    if (light == data.mainShadowLight && data.mainShadow.light == light)
        return &data.mainShadow;
    for (const ShadowLightRecord& record : data.shadowLights)
        if (record.light == light)
            return &record;
    return nullptr;
}

// What the last drawn entry left on the device; a different entry sets the
// pass and its lights up again.
struct RememberedState
{
    // False before the first entry and after an extra node's callback, so that the next entry sets
    // its pass up whatever the other fields say.
    bool valid = false;
    MaterialState* state = nullptr;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    uint32_t stateKey = 0;
    uint32_t lightmapWord = 0;
    bool additive = false;
    // Points at the list of the last entry that changed state. Run compares contents through
    // Equals, so two nodes with separate but equal lists can share a batch.
    const ObjectLightList* lights = nullptr;
};

// The per-object values a job keeps in step with the device, each sent only
// when it changes and only after the pending batch was drawn.
class JobValues
{
public:
    JobValues(ForwardDrawJob& job, ForwardPassData& data, GraphicsDevice& device, DrawBatcher& batcher)
        : m_Job(job), m_Data(data), m_Device(device), m_Batcher(batcher), m_Hooks(GetForwardDrawHooks())
    {
    }

    // Must run before the first entry: it sends without comparing and fills the members that the
    // later comparisons read. No flush is needed, as nothing has been added to the batch yet.
    void SendDefaults()
    {
        SendLightmap(kUnlitScaleOffset, kUnlitScaleOffset);
        SendLod(Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        m_LodSign = 0.0f;
        SendAmbient(m_Data.lightingSnapshot.ambient);
        // Without this flag Run does not call ProbeVolume either, so the job sends no probe volume
        // values at all.
        if (m_Data.flags & kForwardShadowsEnabled)
            SendProbeVolume(-1);
        ReflectionProbeBlock defaults;
        DefaultReflections(defaults);
        SendReflections(defaults);
    }

    void Lightmap(const DrawNode& node)
    {
        // A half of the word above 0xFFFD, that is 0xFFFE or 0xFFFF, names no lightmap, and both
        // halves must do so for the node to be unlit. 0xFFFFFFFE is unlit; 0xFFFF0003 is not,
        // because its low half is 3.
        const bool unlit = (node.lightmapWord & 0xFFFFu) > 0xFFFDu && (node.lightmapWord >> 16) > 0xFFFDu;
        // A node with a non-zero submeshCount also gets the neutral values, even when its lightmap
        // word names a map.
        const bool lit = !unlit && node.submeshCount == 0;
        const Vector4& baked = lit ? node.lightmapScaleOffsets[0] : kUnlitScaleOffset;
        const Vector4& realtime = lit ? node.lightmapScaleOffsets[1] : kUnlitScaleOffset;
        if (!SameVector(baked, m_Baked) || !SameVector(realtime, m_Realtime))
        {
            // Nodes already in the batch were added under the old values, so they have to be drawn
            // before the new ones reach the context. The other setters flush for the same reason.
            m_Batcher.Flush();
            SendLightmap(baked, realtime);
        }
    }

    void Lod(float value)
    {
        const float magnitude = std::fabs(value);
        // The magnitude is cut down to a whole bucket, and the minimum keeps large values in the
        // last one.
        const float bucket =
            float(std::min(int32_t(std::floor(magnitude * kLodBucketScale)), kLodLastBucket)) * kLodBucketStep;
        // Unchanged: the same sign and zero, a negative value within the
        // epsilon, or a positive one in the same bucket.
        auto sign = [](float f) { return f > 0.0f ? 1 : (f < 0.0f ? -1 : 0); };
        // The comparison is against the last value sent, not the last one seen, so small steps
        // cannot add up unnoticed. A positive value that stays in its bucket leaves the earlier
        // magnitude in place. Going from 0.5 to -0.5 is sent although the magnitude is equal,
        // because the signs differ.
        bool keep = false;
        if (sign(value) == sign(m_LodSign))
        {
            if (value == 0.0f)
                keep = true;
            else if (value < 0.0f)
                keep = std::fabs(magnitude - m_Lod.x) <= kLodValueEpsilon;
            else
                keep = bucket == m_Lod.y;
        }
        if (keep)
            return;
        m_Batcher.Flush();
        m_LodSign = value;
        SendLod(Vector4(magnitude, bucket, 0.0f, 0.0f));
    }

    void Ambient(const SphericalHarmonics9& ambient)
    {
        if (std::memcmp(&ambient, &m_Ambient, sizeof(SphericalHarmonics9)) == 0)
            return;
        m_Batcher.Flush();
        SendAmbient(ambient);
    }

    void ProbeVolume(int32_t index)
    {
        const ProbeVolumeList* list = m_Hooks.probeVolumes ? m_Hooks.probeVolumes() : nullptr;
        // A missing list or an index out of range becomes -1 before the comparison, so two nodes
        // with different unusable indices do not split the batch.
        if (!list || index < 0 || uint32_t(index) >= list->records.size())
            index = -1;
        if (index == m_ProbeVolume)
            return;
        m_Batcher.Flush();
        SendProbeVolume(index);
    }

    void Reflections(const DrawNode& node)
    {
        ReflectionProbeBlock block;
        if (m_Hooks.nodeReflectionProbes)
        {
            // The block starts from its initial values, so fields the hook leaves alone do not
            // differ from one node to the next in the byte comparison below.
            block = ReflectionProbeBlock{};
            m_Hooks.nodeReflectionProbes(node, block);
        }
        else
            DefaultReflections(block);
        if (std::memcmp(&block, &m_Reflections, sizeof(block)) == 0)
            return;
        m_Batcher.Flush();
        SendReflections(block);
    }

private:
    void DefaultReflections(ReflectionProbeBlock& out) const
    {
        out = ReflectionProbeBlock{};
        if (m_Hooks.defaultReflectionProbes)
            m_Hooks.defaultReflectionProbes(out);
    }
    void SendLightmap(const Vector4& baked, const Vector4& realtime)
    {
        m_Baked = baked;
        m_Realtime = realtime;
        SetLightmapScaleOffsets(baked, realtime, m_Job.passContext);
        ++m_Job.stats.lightmapSends;
    }
    void SendLod(const Vector4& lod)
    {
        m_Lod = lod;
        m_Job.passContext.sheet.SetVector(ShaderPropertyName(kBuiltinLodVector), lod);
        ++m_Job.stats.lodSends;
    }
    void SendAmbient(const SphericalHarmonics9& ambient)
    {
        m_Ambient = ambient;
        m_Device.SetAmbientHarmonics(ambient);
        ++m_Job.stats.ambientSends;
    }
    // The index must be -1 or valid in the hook's current list; it is not checked again here.
    // ProbeVolume makes sure of that, and SendDefaults passes -1, which selects the default
    // record.
    void SendProbeVolume(int32_t index)
    {
        m_ProbeVolume = index;
        const ProbeVolumeList* list = m_Hooks.probeVolumes ? m_Hooks.probeVolumes() : nullptr;
        static const ProbeVolumeShaderData kDefaultRecord;
        const ProbeVolumeShaderData& record = index >= 0 ? list->records[uint32_t(index)] : kDefaultRecord;
        // The box goes out as its low corner and its size: an axis from -2 to 4 is sent as -2 and
        // 6.
        const Vector3 low = record.bounds.GetMin();
        const Vector3 size = record.bounds.GetMax() - low;
        ParameterSheet& sheet = m_Job.passContext.sheet;
        // The first component is 1 for a real volume and 0 for the default record, whose other
        // values are still sent so that nothing of an earlier volume stays in the sheet.
        sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeParams),
                        Vector4(index >= 0 ? 1.0f : 0.0f, float(record.localSpace), record.texelWidth, 0.0f));
        sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeMin), Vector4(low.x, low.y, low.z, 0.0f));
        sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeSize), Vector4(size.x, size.y, size.z, 0.0f));
        sheet.SetMatrix(ShaderPropertyName(kBuiltinProbeVolumeMatrix), record.worldToVolume);
        sheet.SetTexture(ShaderPropertyName(kBuiltinProbeVolumeTexture), record.textureId, kVolumeTextureDimension, 0);
        ++m_Job.stats.probeVolumeSends;
    }
    void SendReflections(const ReflectionProbeBlock& block)
    {
        m_Reflections = block;
        ParameterSheet& sheet = m_Job.passContext.sheet;
        sheet.SetTexture(ShaderPropertyName(kBuiltinReflectionCube0), block.cubeTextures[0], kCubeTextureDimension, 0);
        sheet.SetTexture(ShaderPropertyName(kBuiltinReflectionCube1), block.cubeTextures[1], kCubeTextureDimension, 0);
        // Relies on eight consecutive built-in names, four for each probe: probe 1 with v 2 uses
        // the first name plus 6.
        for (int32_t probe = 0; probe < 2; ++probe)
            for (int32_t v = 0; v < 4; ++v)
                sheet.SetVector(ShaderPropertyName(kBuiltinReflectionFirstVector + probe * 4 + v),
                                block.vectors[probe][v]);
        ++m_Job.stats.reflectionSends;
    }

    ForwardDrawJob& m_Job;
    ForwardPassData& m_Data;
    GraphicsDevice& m_Device;
    DrawBatcher& m_Batcher;
    const ForwardDrawHooks& m_Hooks;
    Vector4 m_Baked;
    Vector4 m_Realtime;
    Vector4 m_Lod;
    // Holds the last sent value with its sign, since m_Lod.x keeps the magnitude without it.
    float m_LodSign = 0.0f;
    SphericalHarmonics9 m_Ambient{};
    // Starts at -2, which is neither a list index nor the -1 that stands for no volume.
    int32_t m_ProbeVolume = -2;
    ReflectionProbeBlock m_Reflections{};
};

// The code is the two-bit form of the sign: 3 is -1, 1 is +1. Any other code leaves both keywords
// off, so a node without fade does not inherit the previous node's keyword.
void SetLodKeyword(ShaderGlobalState& passContext, uint32_t signCode)
{
    passContext.value &= ~(kLodNegativeKeywordBit | kLodPositiveKeywordBit);
    if (signCode == 3)
        passContext.value |= kLodNegativeKeywordBit;
    else if (signCode == 1)
        passContext.value |= kLodPositiveKeywordBit;
}

// The shadow values of a light's record, or no shadow keywords.
void ApplyLightShadows(ForwardPassData& data, const ActiveLight* light, ShaderGlobalState& passContext)
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const ShadowLightRecord* record = FindShadowRecord(data, light);
    // A record without a texture is treated like no record. In that case keywords left by the
    // previous light are cleared, so this light is not drawn with the other's shadow map.
    if (record && record->texture)
    {
        if (hooks.setShadowParameters)
            hooks.setShadowParameters(data, *record, passContext);
        else
            SetShadowParameters(data, *record->light, static_cast<RenderTexture*>(record->texture),
                                record->viewMatrix, passContext);
    }
    else if (HasShadowKeywords(passContext))
        ClearShadowKeywordBits(passContext);
}

// Calls the extra nodes' callbacks from the cursor while their queue passes the test.
template <class Due>
void CallExtraNodes(ForwardDrawJob& job, RenderLoop& loop, RememberedState& remembered, Due due)
{
    // Stops at the first node that is not due, so the extra nodes must lie in ascending queue
    // order. The cursor also moves past nodes without a callback, and it is advanced before the
    // call, so the job does not visit a node twice. Callers flush the batch first, which keeps
    // earlier entries drawn before the callback.
    while (job.range.callbackCursor < loop.nodeCount && due(loop.nodes[job.range.callbackCursor].extraQueue))
    {
        const uint32_t index = job.range.callbackCursor++;
        const DrawNode& node = loop.nodes[index];
        if (node.extraKind != kDrawNodeExtraWithCallback || !node.extraCallback)
            continue;
        job.passContext.value &= ~kForwardJobInstancingBit;
        // The callback gets the context and may change state behind the job's back, so the
        // remembered state can no longer be relied on.
        remembered.valid = false;
        node.extraCallback(loop.nodes, node.extraQueue, index, job.passContext);
        ++job.stats.callbacks;
    }
}

} // namespace

// Entries are drawn in order, with the extra nodes' callbacks placed between queues. Without a
// device or a loop it returns before any draw or callback.
void ForwardDrawJob::Run(ForwardDrawJob& job, ForwardPassData& data)
{
    // Set by the device job function when the job runs as a device job; otherwise the current
    // device is used.
    GraphicsDevice* device = job.device ? job.device : GetGraphicsDevice();
    if (!device || !job.loop)
        return;
    RenderLoop& loop = *job.loop;
    ShaderGlobalState& passContext = job.passContext;
    const bool suppress = loop.suppressNodeCallbacks != 0;

    // Kept because clipped lights narrow the scissor; it is put back after each such light and
    // once more at the end.
    const bool scissorOn = device->IsScissorEnabled();
    RectInt scissor;
    device->GetScissorRect(scissor);
    DrawBatcher batcher;
    batcher.Begin(&job, loop.nodes, (data.flags & kForwardCombinedDraws) != 0, (data.flags & kForwardInstancing) != 0);
    JobValues values(job, data, *device, batcher);
    values.SendDefaults();

    // Skip the extra nodes that an earlier job already reached.
    while (job.range.callbackCursor < loop.nodeCount &&
           loop.nodes[job.range.callbackCursor].extraQueue < job.range.currentQueue)
        ++job.range.callbackCursor;

    RememberedState remembered;
    // A range may reach past the entries that exist, so its end is clamped.
    const uint32_t end = std::min(job.range.endEntry, data.entries.size());
    for (uint32_t i = job.range.firstEntry; i < end; ++i)
    {
        const ForwardPassEntry& entry = data.entries[i];
        const RenderItem& item = data.items[entry.itemIndex];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        const int32_t mode = int32_t((entry.passFlags & kForwardPassModeMask) >> kForwardPassModeShift);

        // Entering a higher queue draws the batch, then calls the extra nodes up to and including
        // that queue. With currentQueue 5, extra nodes at 5, 7 and 9 and an entry in queue 7, the
        // nodes at 5 and 7 are called before the entry and 9 waits. Suppressed callbacks still let
        // the queue advance.
        if (item.queueIndex > job.range.currentQueue)
        {
            batcher.Flush();
            if (!suppress)
                CallExtraNodes(job, loop, remembered, [&](int32_t q) { return q <= item.queueIndex; });
            job.range.currentQueue = item.queueIndex;
        }
        // Guards the materials index below. A negative count is raised to 0 first, since converted
        // to unsigned it would let any slot pass.
        if (item.materialSlot >= uint32_t(std::max(node.materialCount, 0)) || !entry.pass)
            continue;
        MaterialState* state = node.materials[item.materialSlot].properties;
        Material* material = MaterialOfState(state);
        if (!state || !material)
            continue;

        const bool lightmapped = (entry.passFlags & kForwardPassLightmappedOrProbes) != 0;
        // Works on a local copy: the node itself may be used by other entries and jobs and keeps
        // its flag.
        const uint32_t nodeFlags = lightmapped ? (node.drawFlags & ~kDrawNodeNotStaticBatched) : node.drawFlags;
        // Packs what makes two entries with the same pass differ in setup: sub-shader, mirrored
        // scale, fade sign and, below, shadow receiving. Entries whose keys differ cannot share a
        // batch.
        uint32_t stateKey = (uint32_t(item.subShaderIndex) & kBatchKeySubShaderMask) |
                            ((node.scaleClass & 4u) ? kBatchKeyNegativeScale : 0u) |
                            (FadeSignCode(node.lodFade) << kBatchKeyFadeSignShift);
        // Receiving shadows takes all three: shadows enabled for the pass, the node's 0x100 bit,
        // and bounds inside the shadow caster bounds.
        if ((data.flags & kForwardShadowsEnabled) && (node.typeWord & 0x100u) &&
            loop.cullParameters.IsInShadowCasterBounds(node.worldBounds))
            stateKey |= kForwardStateReceivesShadows;
        const ObjectLightList& lights = data.LightListOf(entry.itemIndex);
        const bool additive = mode == kForwardLightModeAdd;

        // An additive entry counts as changed each time, because its lights leave their own setup
        // behind. The batcher is asked last and may refuse a node even if the state matches.
        const bool changed = !remembered.valid || additive || remembered.additive != additive ||
                             remembered.state != state || remembered.shader != item.shader ||
                             remembered.pass != entry.pass || remembered.stateKey != stateKey ||
                             remembered.lightmapWord != node.lightmapWord || !remembered.lights ||
                             !ObjectLightList::Equals(*remembered.lights, lights) || !batcher.CanAdd(node);
        if (changed)
        {
            // The flush comes before the keyword and scale sign changes, so the old batch is drawn
            // with its own. The address of the light list is kept, so the lists in data must stay
            // in place while the job runs.
            batcher.Flush();
            remembered = {true, state, item.shader, entry.pass, stateKey, node.lightmapWord, additive, &lights};
            SetLodKeyword(passContext, (stateKey >> kBatchKeyFadeSignShift) & 3u);
            SetNegativeScaleSign(*device, (stateKey & kBatchKeyNegativeScale) != 0);
        }

        // These can flush on their own even if the state is unchanged: nodes that share a pass but
        // differ in such a value are drawn in separate batches without a new pass setup.
        values.Lightmap(node);
        values.Lod(node.lodFade);
        // The base pass takes the object's own ambient; the other modes use the pass-wide one, so
        // a node's ambient is not carried into them.
        values.Ambient(mode == kForwardLightModeBase ? lights.ambient : data.lightingSnapshot.ambient);
        if (data.flags & kForwardShadowsEnabled)
            values.ProbeVolume(node.probeVolumeIndices[0]);
        values.Reflections(node);

        const int32_t passIndex = int32_t(entry.passFlags & kForwardPassIndexMask);
        if (additive)
        {
            const ActiveLight* const* pixelLights = lights.GetLights();
            for (int32_t k = 0; k < lights.perPixelLightCount; ++k)
            {
                const ActiveLight* light = pixelLights[k];
                if (!light)
                    continue;
                // The fade applies to the last pixel light in the list. With three lights and a
                // pixelFade of 0.25 the factors are 1, 1 and 0.25, which lets the last one come
                // and go gradually.
                const float fade = k == lights.perPixelLightCount - 1 ? lights.pixelFade : 1.0f;
                SetupAdditionalLight(*light, fade, passContext, light->hasCookie ? &light->cookie : nullptr,
                                     data.spotCookieTexture, data.attenuationTexture);
                // Directional lights are not clipped, even if a scissor is stored for them.
                const bool clipped = light->type != kLightDirectional && light->hasScissor;
                if (clipped)
                    SetScissorFromViewportRect(light->scissor, light->stereo != 0, loop.viewportPixels, false,
                                               *device);
                // The else branch matters: the previous light in this loop may have switched
                // shadow keywords on, and they would otherwise apply to this one.
                if ((stateKey & kForwardStateReceivesShadows) && CastsShadows(*light))
                    ApplyLightShadows(data, light, passContext);
                else if (HasShadowKeywords(passContext))
                    ClearShadowKeywordBits(passContext);
                batcher.DrawSingle(passContext, state, *material, entry.pass, passIndex, item.nodeIndex,
                                   item.subMeshIndex, false);
                ++job.stats.singleDraws;
                // Restored before the next light, which may have no scissor of its own and would
                // be cut by this one.
                if (clipped)
                    SetScissor(scissorOn, scissor, *device);
            }
            continue;
        }

        if (changed)
        {
            if (mode == kForwardLightModeAlways)
                SetupVertexLitLights(0, nullptr, passContext);
            else if (mode == kForwardLightModeBase)
            {
                SetupForwardBaseLights(lights, passContext, data.spotCookieTexture, data.attenuationTexture);
                if (stateKey & kForwardStateReceivesShadows)
                    ApplyLightShadows(data, lights.mainLight, passContext);
            }
            else
            {
                // Replaces the world matrix left by the last draw, so that it is not in force
                // while the vertex lights are set.
                Matrix4x4 identity;
                identity.SetIdentity();
                device->SetWorldMatrix(identity);
                SetupVertexLitFromList(lights, passContext);
            }
            if (const LightmapBindingData* bindings =
                    GetForwardDrawHooks().lightmapBindings ? GetForwardDrawHooks().lightmapBindings() : nullptr)
                BindNodeLightmaps(*bindings, node.lightmapWord, passContext);
            // Comes after the lights, shadows and lightmaps, because those steps write to the
            // context that is handed over here. Later entries of the batch rely on this setup and
            // just add themselves.
            batcher.SetupPass(passContext, state, *material, entry.pass, passIndex, nodeFlags,
                              (entry.passFlags & kForwardPassItemHasSeveral) != 0, item.subShaderIndex);
            ++job.stats.passSetups;
        }
        batcher.Add({item.nodeIndex, item.subMeshIndex});
    }

    // Draws what is still queued, then takes the job's own keywords and scissor away, so the
    // trailing callbacks below start without them.
    batcher.Flush();
    passContext.value &= ~kForwardJobInstancingBit;
    if (HasShadowKeywords(passContext))
        ClearShadowKeywordBits(passContext);
    SetScissor(scissorOn, scissor, *device);

    // The last job handles the extra nodes behind the final entry; if every job did, they would be
    // called several times. Nodes below the queue already reached are passed over first.
    if (job.range.isLast && !suppress)
    {
        while (job.range.callbackCursor < loop.nodeCount &&
               loop.nodes[job.range.callbackCursor].extraQueue < job.range.currentQueue)
            ++job.range.callbackCursor;
        const int32_t queueMax = job.queueMax;
        // The upper end is exclusive here, unlike the test between entries: with a queueMax of 10
        // a node at 9 is called and one at 10 is left out.
        CallExtraNodes(job, loop, remembered, [queueMax](int32_t q) { return q < queueMax; });
    }
    batcher.End();
}

// ---- submission -----------------------------------------------------------------------------------------

namespace
{

// What the device job function reads: one item per job, in job order.
struct ForwardJobSubmission
{
    // The arrays run in parallel, and all three pointers refer to data held by the submitting
    // function.
    ForwardPassData* data;
    ForwardDrawJob** jobs;
    DeviceJobItem* items;
};

void RunForwardDrawJobItem(DeviceJobItem* item, void* userData)
{
    auto& submission = *static_cast<ForwardJobSubmission*>(userData);
    // The distance from the first item gives the job's index: the item at items + 2 runs jobs[2].
    ForwardDrawJob& job = *submission.jobs[item - submission.items];
    job.device = item->device;
    ForwardDrawJob::Run(job, *submission.data);
}

// The cursor job's record: it runs after the sort, before the draws.
struct CallbackCursorRecord
{
    // Borrowed, like data: the job array must live until the cursors are assigned. The record
    // itself is deleted by RunCallbackCursors.
    ForwardDrawJob** jobs;
    ForwardPassData* data;
    uint32_t jobCount;
    int32_t queueMin;
    // Must be the same entry count per job that was used to split the ranges, or cursors would be
    // worked out for the wrong entries.
    uint32_t perJob;
};

void RunCallbackCursors(void* raw)
{
    auto* record = static_cast<CallbackCursorRecord*>(raw);
    ForwardPassData& data = *record->data;
    RenderLoop& loop = *data.loop;
    const uint32_t entryCount = data.entries.size();
    // The extra nodes fill the end of the node array: with 10 nodes of which 3 are extra, the
    // first is at index 7.
    const uint32_t firstExtra = loop.nodeCount - loop.extraNodeCount;
    DynamicArray<int32_t> entryQueues{MemoryCategory(1)};
    entryQueues.ResizeUninitialized(entryCount);
    // Read in entry order, which is why this may not run until the sort has finished.
    for (uint32_t i = 0; i < entryCount; ++i)
        entryQueues[i] = data.items[data.entries[i].itemIndex].queueIndex;
    DynamicArray<int32_t> extraQueues{MemoryCategory(1)};
    extraQueues.ResizeUninitialized(loop.extraNodeCount);
    for (uint32_t k = 0; k < loop.extraNodeCount; ++k)
        extraQueues[k] = loop.nodes[firstExtra + k].extraQueue;
    DynamicArray<ForwardDrawJobRange> ranges{MemoryCategory(1)};
    ranges.ResizeUninitialized(record->jobCount);
    for (uint32_t j = 0; j < record->jobCount; ++j)
        ranges[j] = record->jobs[j]->range;
    AssignCallbackCursors(ranges, entryQueues.data(), entryCount, record->perJob, extraQueues.data(),
                          loop.extraNodeCount, firstExtra, record->queueMin, loop.suppressNodeCallbacks != 0);
    for (uint32_t j = 0; j < record->jobCount; ++j)
    {
        // Just these two fields go back to the job; the rest of its range stays as split.
        record->jobs[j]->range.callbackCursor = ranges[j].callbackCursor;
        record->jobs[j]->range.currentQueue = ranges[j].currentQueue;
    }
    DeleteTagged(record, kRenderLoopCategory);
}

int32_t ForwardWorkerCount()
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    return hooks.workerCount ? hooks.workerCount() : GetWorkerThreadCount();
}

// A counter added to the stats needs a line here too, or the sum returned by SubmitForwardDrawJobs
// leaves it out.
void AddStats(ForwardDrawJobStats& sum, const ForwardDrawJobStats& add)
{
    sum.passSetups += add.passSetups;
    sum.singleDraws += add.singleDraws;
    sum.lightmapSends += add.lightmapSends;
    sum.lodSends += add.lodSends;
    sum.ambientSends += add.ambientSends;
    sum.probeVolumeSends += add.probeVolumeSends;
    sum.reflectionSends += add.reflectionSends;
    sum.callbacks += add.callbacks;
}

} // namespace

// Blocks until the sort and the cursor job are over, then returns the jobs' summed counters.
ForwardDrawJobStats SubmitForwardDrawJobs(ForwardPassData& data, JobGroup sortJob, bool opaque,
                                          const ShaderGlobalState& passContext)
{
    ForwardDrawJobStats stats;
    RenderLoop& loop = *data.loop;
    const int32_t queueMin = opaque ? kForwardOpaqueQueueMin : kForwardTransparentQueueMin;
    const int32_t queueMax = opaque ? kForwardOpaqueQueueMax : kForwardTransparentQueueMax;
    // Without a job context everything is drawn as one range.
    const bool singleJob = (data.flags & kForwardSingleJob) != 0 || !passContext.jobs;
    const uint32_t entryCount = data.entries.size();
    const uint32_t firstExtra = loop.nodeCount - loop.extraNodeCount;

    DynamicArray<ForwardDrawJobRange> ranges{MemoryCategory(1)};
    SplitForwardDrawJobs(entryCount, uint32_t(std::max(ForwardWorkerCount(), 1)), singleJob, firstExtra, queueMin,
                         ranges);
    const uint32_t jobCount = ranges.size();
    // Mirrors the split above: one worker for a single job, else at least one from the worker
    // count.
    const uint32_t perJob = ForwardEntriesPerJob(entryCount, singleJob ? 1u : uint32_t(std::max(ForwardWorkerCount(), 1)));

    // Sized once: nothing grows while the jobs run.
    DynamicArray<ForwardDrawJob*, 16> jobs{kRenderLoopCategory};
    jobs.ResizeUninitialized(jobCount);
    DynamicArray<DeviceJobItem> items{kRenderLoopCategory};
    items.ResizeUninitialized(jobCount);
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        // The context is copied now, so keywords and values meant for the jobs must be in it
        // before this call.
        jobs[j] = NewTagged<ForwardDrawJob>(kRenderLoopCategory, loop, passContext, ranges[j], queueMin, queueMax);
        items[j] = DeviceJobItem{};
    }

    JobGroup dependency = sortJob;
    // Cursors depend on the sorted queues, which are unknown at the split. With a single job, no
    // entries or no extra nodes, the split's own cursor is enough.
    if (loop.extraNodeCount != 0 && entryCount != 0 && jobCount > 1)
    {
        auto* record = NewTagged<CallbackCursorRecord>(kRenderLoopCategory);
        *record = {jobs.data(), &data, jobCount, queueMin, perJob};
        if (IsJobQueueRunning())
        {
            JobGroup cursors;
            ScheduleJob(cursors, &RunCallbackCursors, record, sortJob, 0);
            // The draws now wait for the cursors, which in turn wait for the sort.
            dependency = cursors;
        }
        else
        {
            // Run inline, the cursors still need sorted entries, so the sort is waited for here
            // first.
            if (!sortJob.IsEmpty())
                WaitForJobGroupKeep(sortJob);
            RunCallbackCursors(record);
        }
    }

    // Lives on this stack frame together with the arrays it points to, so it must not be read
    // after this function returns.
    ForwardJobSubmission submission{&data, jobs.data(), items.data()};
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ExecuteDeviceJobs(int32_t(jobCount), &RunForwardDrawJobItem, items.data(), &submission, dependency);
    // A device that drew nothing did not wait; the sort must be over before the entries go.
    if (!dependency.IsEmpty())
        WaitForJobGroup(dependency);
    if (!sortJob.IsEmpty())
        WaitForJobGroup(sortJob);
    // Read after the waits above. Release drops the reference held since the job was created.
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        AddStats(stats, jobs[j]->stats);
        jobs[j]->Release(kRenderLoopCategory);
    }
    return stats;
}

// Ends the caller's use of data: the device releases it once it is done with it, or, without a
// device, it is released at once.
void FinishForward(ForwardPassData& data)
{
    ReleaseForwardShadows(data);
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ReleaseSharedDataWhenDone(&data);
    else
        data.Release(kRenderLoopCategory);
}

// Takes data over: both ways out go through FinishForward, so the caller must not touch it
// afterwards.
void DrawForward(ForwardPassData& data, JobGroup sortJob, const ActiveLight* mainShadowLight, bool afterDeferred,
                 bool drawShadows, bool opaque, uint32_t flags)
{
    (void)flags;
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const RenderLoopCameraHooks& camera = GetRenderLoopCameraHooks();
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* passContext = GetShaderGlobalState();
    RenderLoop& loop = *data.loop;
    if (!device || !passContext || !loop.camera)
    {
        // The sort may still be working on data, so it has to end before the release.
        if (!sortJob.IsEmpty())
            WaitForJobGroup(sortJob);
        FinishForward(data);
        return;
    }

    // Empty entries take the render loop's own shadow maps and the camera's hooks.
    (hooks.renderShadowMaps ? hooks.renderShadowMaps : &RenderForwardShadowMaps)(data, mainShadowLight, drawShadows,
                                                                               0, *passContext);
    if (hooks.applyLightmapValues)
        hooks.applyLightmapValues(*passContext);
    // Set after the shadow maps, so a view left by rendering them is not used for the camera's
    // draws.
    device->SetViewMatrix(loop.worldToView);
    if (drawShadows)
    {
        if (auto clear = hooks.clearCamera ? hooks.clearCamera : camera.clear)
            clear(*loop.camera, false);
    }
    else if (camera.applyTargetState)
        camera.applyTargetState();
    if (auto options = hooks.applySceneRenderOptions ? hooks.applySceneRenderOptions : camera.applySceneOptions)
        options();
    // The VR module's pre-draw hook has no module to call here.
    if (camera.runCommandBuffers)
        camera.runCommandBuffers(*loop.camera, opaque ? 10 : 16);

    data.flags |= kForwardInstancing;
    // Combined draws need all of this: a hook that agrees or is absent, no deferred pass before,
    // and no job context. The flags are settled here because the jobs read them when their batcher
    // begins.
    const bool combined = (!hooks.combinedDrawsEnabled || hooks.combinedDrawsEnabled()) && !afterDeferred &&
                          !passContext->jobs;
    data.flags = combined ? (data.flags | kForwardCombinedDraws) : (data.flags & ~kForwardCombinedDraws);
    // FindShadowRecord compares lights with this pointer, so it has to be set before the jobs
    // start.
    data.mainShadowLight = mainShadowLight;
    const ForwardShadowMapHooks& shadows = GetForwardShadowMapHooks();
    auto spotCookie = hooks.defaultSpotCookie ? hooks.defaultSpotCookie : shadows.defaultSpotCookie;
    auto attenuation = hooks.attenuationTexture ? hooks.attenuationTexture : shadows.attenuationTexture;
    data.spotCookieTexture = spotCookie ? spotCookie() : nullptr;
    data.attenuationTexture = attenuation ? attenuation() : nullptr;

    SubmitForwardDrawJobs(data, sortJob, opaque, *passContext);

    // The jobs and their callbacks may have left another view, so the camera's is set again for
    // the command buffers that follow.
    device->SetViewMatrix(loop.worldToView);
    if (camera.runCommandBuffers)
        camera.runCommandBuffers(*loop.camera, opaque ? 11 : 17);
    FinishForward(data);
}
