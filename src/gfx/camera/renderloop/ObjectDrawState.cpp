/*
 * Keeps per-object shader values in step with the device while a draw loop walks its nodes. The
 * public setters compare a new value with the cached copy, flush the batcher and then call a
 * private Send method, which updates the cache, writes the value and counts the send. SendDefaults
 * and WriteLod skip that flush for the values they send directly, so they must run while no draws
 * are pending. The free functions turn a DrawNode into a state key, a probe cell or lightmap
 * vectors.
 */
#include "gfx/camera/renderloop/ObjectDrawState.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/NodeLightmapBinding.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr Vector4 kUnlitScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};

// Compares bits, not numbers: 0.0 and -0.0 differ, which costs one extra send, while identical NaN
// patterns match and are not sent again.
bool SameVector(const Vector4& a, const Vector4& b)
{
    return std::memcmp(&a, &b, sizeof(Vector4)) == 0;
}

} // namespace

// Looks the owner up on each call instead of keeping a pointer. Gives null for a null state, a
// zero owner, an object no longer found or one that is not a Material.
Material* MaterialOfState(MaterialState* state)
{
    SceneObject* object = state && state->owner ? FindLiveObject(state->owner) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// Sub-shader 2 on a mirrored node with sign code 3 gives 2 | 0x8000 | 0x30000 = 0x38002. An index
// of -1 is masked to the low 15 bits, 0x7FFF, so it cannot spill into the flags above.
uint32_t ObjectStateKey(int32_t subShaderIndex, const DrawNode& node)
{
    return (uint32_t(subShaderIndex) & kBatchKeySubShaderMask) | ((node.scaleClass & 4u) ? kBatchKeyNegativeScale : 0u) |
           (FadeSignCode(node.lodFade) << kBatchKeyFadeSignShift);
}

void SetLodKeyword(ShaderGlobalState& passContext, uint32_t signCode)
{
    // Both keywords are cleared first, so they cannot be on together, and codes other than 1 and 3
    // leave both off.
    passContext.value &= ~(kLodNegativeKeywordBit | kLodPositiveKeywordBit);
    if (signCode == 3)
        passContext.value |= kLodNegativeKeywordBit;
    else if (signCode == 1)
        passContext.value |= kLodPositiveKeywordBit;
}

// The sub-shader bits of the key are not used here.
void ApplyStateKey(ShaderGlobalState& passContext, GraphicsDevice& device, uint32_t stateKey)
{
    SetLodKeyword(passContext, (stateKey >> kBatchKeyFadeSignShift) & 3u);
    SetNegativeScaleSign(device, (stateKey & kBatchKeyNegativeScale) != 0);
}

ProbeCellRecord NodeProbeCell(const DrawNode& node)
{
    // Raw byte copies, so the index keeps its integer bits instead of being converted from another
    // type.
    ProbeCellRecord cell;
    std::memcpy(cell.weights, node.probeSample, sizeof(cell.weights));
    std::memcpy(&cell.index, node.probeSample + sizeof(node.probeSample) - sizeof(int32_t), sizeof(cell.index));
    return cell;
}

void NodeLightmapScaleOffsets(const DrawNode& node, Vector4& baked, Vector4& realtime)
{
    // The word packs two 16-bit indices, and the node is unlit when both are 0xFFFE or 0xFFFF.
    // 0xFFFF0003 still counts as lit, since its low half is 3.
    const bool unlit = (node.lightmapWord & 0xFFFFu) > 0xFFFDu && (node.lightmapWord >> 16) > 0xFFFDu;
    const bool lit = !unlit && node.submeshCount == 0;
    baked = lit ? node.lightmapScaleOffsets[0] : kUnlitScaleOffset;
    realtime = lit ? node.lightmapScaleOffsets[1] : kUnlitScaleOffset;
}

// Without a stats pointer the counters go to m_OwnStats, so the Send methods need no null test.
ObjectDrawState::ObjectDrawState(ShaderGlobalState& passContext, GraphicsDevice& device, DrawBatcher* batcher,
                                 ForwardDrawJobStats* stats)
    : m_PassContext(passContext), m_Device(device), m_Batcher(batcher), m_Stats(stats ? stats : &m_OwnStats)
{
}

void ObjectDrawState::Flush()
{
    if (m_Batcher)
        m_Batcher->Flush();
}

// Brings cache and device to a known state before a loop draws. m_LodSign is reset along with the
// vector, because Lod tests both.
void ObjectDrawState::SendDefaults(const SphericalHarmonics9& ambient, bool probeVolume)
{
    SendLightmap(kUnlitScaleOffset, kUnlitScaleOffset);
    SendLod(Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    m_LodSign = 0.0f;
    SendAmbient(ambient);
    if (probeVolume)
        SendProbeVolume(-1);
    DefaultReflections();
}

void ObjectDrawState::Lightmap(const DrawNode& node)
{
    Vector4 baked, realtime;
    NodeLightmapScaleOffsets(node, baked, realtime);
    if (m_LightmapValid && SameVector(baked, m_Baked) && SameVector(realtime, m_Realtime))
        return;
    Flush();
    SendLightmap(baked, realtime);
}

// The cache starts at zero, so a first Lod(0) sends nothing; a loop that needs zero in the sheet
// has to call SendDefaults or WriteLod first.
void ObjectDrawState::Lod(float value)
{
    const float magnitude = std::fabs(value);
    const float bucket =
        float(std::min(int32_t(std::floor(magnitude * kLodBucketScale)), kLodLastBucket)) * kLodBucketStep;
    // Unchanged: the same sign and zero, a negative value within the
    // epsilon, or a positive one in the same bucket.
    auto sign = [](float f) { return f > 0.0f ? 1 : (f < 0.0f ? -1 : 0); };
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
    Flush();
    m_LodSign = value;
    SendLod(Vector4(magnitude, bucket, 0.0f, 0.0f));
}

// The caller must flush pending draws beforehand. The cache is still updated, so a later Lod call
// compares against the right value.
void ObjectDrawState::WriteLod(float value)
{
    const float magnitude = std::fabs(value);
    const float bucket =
        float(std::min(int32_t(std::floor(magnitude * kLodBucketScale)), kLodLastBucket)) * kLodBucketStep;
    m_LodSign = value;
    SendLod(Vector4(magnitude, bucket, 0.0f, 0.0f));
}

void ObjectDrawState::Ambient(const SphericalHarmonics9& ambient)
{
    // The flag matters because m_Ambient starts zeroed: without it a first ambient of zero would
    // look already sent.
    if (m_AmbientValid && std::memcmp(&ambient, &m_Ambient, sizeof(SphericalHarmonics9)) == 0)
        return;
    Flush();
    SendAmbient(ambient);
}

void ObjectDrawState::ProbeAmbient(const DrawNode& node, bool probeLit, const LightingSnapshot& snapshot)
{
    if (!probeLit)
    {
        Ambient(snapshot.ambient);
        return;
    }
    const ProbeCellRecord cell = NodeProbeCell(node);
    SphericalHarmonics9 sampled;
    if (node.typeWord & kNodeSingleProbeBit)
        SampleSingleProbe(snapshot, cell.index, sampled);
    else
        SampleProbesOrAmbient(snapshot, cell, sampled);
    // Sampled harmonics pass the same change test, so neighbours with identical results cause no
    // second send.
    Ambient(sampled);
}

void ObjectDrawState::ProbeVolume(int32_t index)
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const ProbeVolumeList* list = hooks.probeVolumes ? hooks.probeVolumes() : nullptr;
    // With three records, index 3 becomes -1, the default volume. The cache starts at -2, so a
    // first request for -1 is still sent.
    if (!list || index < 0 || uint32_t(index) >= list->records.size())
        index = -1;
    if (index == m_ProbeVolume)
        return;
    Flush();
    SendProbeVolume(index);
}

void ObjectDrawState::Reflections(const DrawNode& node)
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    // Zeroed first, so words the hook leaves alone compare equal between nodes.
    ReflectionProbeBlock block{};
    if (hooks.nodeReflectionProbes)
        hooks.nodeReflectionProbes(node, block);
    else
        SceneDefaultReflections(block);
    if (m_ReflectionsValid && std::memcmp(&block, &m_Reflections, sizeof(block)) == 0)
        return;
    Flush();
    SendReflections(block);
}

void ObjectDrawState::DefaultReflections()
{
    ReflectionProbeBlock block;
    SceneDefaultReflections(block);
    if (m_ReflectionsValid && std::memcmp(&block, &m_Reflections, sizeof(block)) == 0)
        return;
    Flush();
    SendReflections(block);
}

void ObjectDrawState::SceneDefaultReflections(ReflectionProbeBlock& out)
{
    out = ReflectionProbeBlock{};
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    if (hooks.defaultReflectionProbes)
        hooks.defaultReflectionProbes(out);
}

void ObjectDrawState::SendLightmap(const Vector4& baked, const Vector4& realtime)
{
    m_Baked = baked;
    m_Realtime = realtime;
    m_LightmapValid = true;
    // The values go both to the pass context and to the device's built-in vectors, and the two
    // copies must stay equal.
    SetLightmapScaleOffsets(baked, realtime, m_PassContext);
    m_Device.GetBuiltinValues().vectors[kDeviceVectorLightmapScaleOffset] = baked;
    m_Device.GetBuiltinValues().vectors[kDeviceVectorDynamicLightmapScaleOffset] = realtime;
    ++m_Stats->lightmapSends;
}

void ObjectDrawState::SendLod(const Vector4& lod)
{
    // m_LodSign is not touched here; the callers set it themselves.
    m_Lod = lod;
    m_PassContext.sheet.SetVector(ShaderPropertyName(kBuiltinLodVector), lod);
    ++m_Stats->lodSends;
}

void ObjectDrawState::SendAmbient(const SphericalHarmonics9& ambient)
{
    m_Ambient = ambient;
    m_AmbientValid = true;
    m_Device.SetAmbientHarmonics(ambient);
    ++m_Stats->ambientSends;
}

void ObjectDrawState::SendProbeVolume(int32_t index)
{
    m_ProbeVolume = index;
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const ProbeVolumeList* list = hooks.probeVolumes ? hooks.probeVolumes() : nullptr;
    // Stands in for index -1, where the first parameter below is 0 instead of 1.
    static const ProbeVolumeShaderData kDefaultRecord;
    const ProbeVolumeShaderData& record = index >= 0 && list ? list->records[uint32_t(index)] : kDefaultRecord;
    const Vector3 low = record.bounds.GetMin();
    const Vector3 size = record.bounds.GetMax() - low;
    ParameterSheet& sheet = m_PassContext.sheet;
    sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeParams),
                    Vector4(index >= 0 ? 1.0f : 0.0f, float(record.localSpace), record.texelWidth, 0.0f));
    sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeMin), Vector4(low.x, low.y, low.z, 0.0f));
    sheet.SetVector(ShaderPropertyName(kBuiltinProbeVolumeSize), Vector4(size.x, size.y, size.z, 0.0f));
    sheet.SetMatrix(ShaderPropertyName(kBuiltinProbeVolumeMatrix), record.worldToVolume);
    sheet.SetTexture(ShaderPropertyName(kBuiltinProbeVolumeTexture), record.textureId, kVolumeTextureDimension, 0);
    ++m_Stats->probeVolumeSends;
}

void ObjectDrawState::SendReflections(const ReflectionProbeBlock& block)
{
    m_Reflections = block;
    m_ReflectionsValid = true;
    ParameterSheet& sheet = m_PassContext.sheet;
    sheet.SetTexture(ShaderPropertyName(kBuiltinReflectionCube0), block.cubeTextures[0], kCubeTextureDimension, 0);
    sheet.SetTexture(ShaderPropertyName(kBuiltinReflectionCube1), block.cubeTextures[1], kCubeTextureDimension, 0);
    // Eight consecutive properties: probe 1, vector 2 lands at offset 1 * 4 + 2 = 6.
    for (int32_t probe = 0; probe < 2; ++probe)
        for (int32_t v = 0; v < 4; ++v)
            sheet.SetVector(ShaderPropertyName(kBuiltinReflectionFirstVector + probe * 4 + v), block.vectors[probe][v]);
    ++m_Stats->reflectionSends;
}
