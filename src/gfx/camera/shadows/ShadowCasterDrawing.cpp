/*
 * Draws one view's shadow casters in an order that keeps state changes few. DrawShadowCasters
 * sizes a buffer, has BuildShadowCasterSortKeys fill it with a key and an index pair for each
 * record the view sees, then walks the sorted entries and hands their nodes to a DrawBatcher. The
 * walk compares key bits 40 and up to tell whether the pass set-up can stay, so the key layout and
 * that loop must change together. The index pairs lead back into the groups and records, which
 * must not move during the draw.
 */
#include "gfx/camera/shadows/ShadowSettings.h"

#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t kShadowCasterModeEntry = 6;
// Buffers below this size live on the stack.
constexpr size_t kShadowStackBufferBytes = 2000;
constexpr int32_t kCullModeOff = 0;
// No cull mode forced: each pass's own.
constexpr int32_t kCullModeDefault = -1;
// Sorts this short are done by comparison.
constexpr int32_t kRadixSortMinimum = 64;
constexpr MemoryCategory kShadowTemporaryCategory = MemoryCategory(1);

Material* MaterialOfState(const MaterialState* state)
{
    SceneObject* object = state && state->owner ? FindLiveObject(state->owner) : nullptr;
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// passIndex is written on every path, 0 when null is returned. Null covers a missing shader, a
// sub-shader number out of range and a sub-shader without a shadow caster pass.
ShaderPass* CasterPassOf(const Shader* shader, int32_t subShader, int32_t& passIndex)
{
    passIndex = 0;
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return nullptr;
    const SubShader* sub = runtime->GetSubShaders()[size_t(subShader)];
    const int32_t index = sub ? sub->FindPassWithMode(kShadowCasterModeEntry) : -1;
    if (index < 0 || index >= int32_t(sub->passes.size()))
        return nullptr;
    passIndex = index;
    return sub->passes[uint32_t(index)];
}

// Tests the bits, so 0 and -0 both give 0, and any other value, a NaN included, goes by its sign
// bit.
int32_t WindingSignOf(float signValue)
{
    uint32_t bits;
    std::memcpy(&bits, &signValue, sizeof(bits));
    if ((bits & 0x7FFFFFFFu) == 0)
        return 0;
    return (bits & 0x80000000u) ? -1 : 1;
}

// Bits 6 and 7 of the type word; the six bits below hold the renderer kind. A word of 0x85 has
// mode 2 and kind 5.
uint32_t CastingModeOf(const DrawNode& node)
{
    return (node.typeWord >> 6) & 3u;
}

// Least significant digit first, one byte per pass; passes over a byte that
// every key shares are skipped.
void RadixSortEntries(ShadowCasterSortEntry* entries, ShadowCasterSortEntry* scratch, int32_t count)
{
    uint64_t all = ~uint64_t(0);
    uint64_t any = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        all &= entries[i].key;
        any |= entries[i].key;
    }
    // Bits set in some keys but not in all. Keys 0x0102 and 0x0302 give 0x0200, so only the second
    // byte gets a pass.
    const uint64_t varying = all ^ any;
    ShadowCasterSortEntry* from = entries;
    ShadowCasterSortEntry* to = scratch;
    for (int32_t shift = 0; shift < 64; shift += 8)
    {
        if (((varying >> shift) & 0xFF) == 0)
            continue;
        uint32_t offsets[256] = {};
        for (int32_t i = 0; i < count; ++i)
            ++offsets[(from[i].key >> shift) & 0xFF];
        // Turns the counts into start positions: counts 2, 0, 3 become 0, 2, 2.
        uint32_t sum = 0;
        for (uint32_t& offset : offsets)
        {
            const uint32_t n = offset;
            offset = sum;
            sum += n;
        }
        // Going forward keeps entries with equal bytes in their order; otherwise a later pass
        // would undo the work of the earlier ones.
        for (int32_t i = 0; i < count; ++i)
            to[offsets[(from[i].key >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the sorted entries lie in scratch.
    if (from != entries)
        std::memcpy(static_cast<void*>(entries), from, size_t(count) * sizeof(ShadowCasterSortEntry));
}

// A buffer on the stack when it is small, else in temporary memory.
class SortBuffer
{
public:
    explicit SortBuffer(size_t count)
    {
        const size_t bytes = count * sizeof(ShadowCasterSortEntry);
        if (bytes + alignof(ShadowCasterSortEntry) - 1 < kShadowStackBufferBytes)
            m_Entries = reinterpret_cast<ShadowCasterSortEntry*>(m_Stack);
        else
        {
            m_Heap = AllocateTagged(uint32_t(bytes), kShadowTemporaryCategory, 8, __FILE__, __LINE__);
            m_Entries = static_cast<ShadowCasterSortEntry*>(m_Heap);
        }
    }
    ~SortBuffer()
    {
        if (m_Heap)
            FreeTagged(m_Heap, kShadowTemporaryCategory);
    }
    // m_Entries can point into the object's own m_Stack, and the destructor frees m_Heap, so a
    // member-wise copy would dangle or free twice.
    SortBuffer(const SortBuffer&) = delete;
    SortBuffer& operator=(const SortBuffer&) = delete;
    ShadowCasterSortEntry* Get() { return m_Entries; }

private:
    alignas(8) unsigned char m_Stack[kShadowStackBufferBytes];
    void* m_Heap = nullptr;
    ShadowCasterSortEntry* m_Entries = nullptr;
};

} // namespace

// From the top: bit 63 for casting mode 2, 23 bits of material id from bit 40, 16 bits of sorting
// key from bit 24, then the submesh from bit 16 and the depth below it. A node with a submeshCount
// puts firstSubmesh in place of those last two. Material id 5 with sorting key 2 and mode 0 gives
// 0x50002000000 plus the low part.
uint64_t MakeShadowCasterSortKey(const DrawNode& node, const ShadowCasterData& record, const Matrix4x4& viewProjection,
                                 const AABB& bounds, uint32_t materialSortId)
{
    uint64_t key = 0;
    if (node.submeshCount != 0)
        key = node.firstSubmesh;
    else
    {
        const Vector4 clip = viewProjection.Multiply(
            Vector4(bounds.m_Center.x, bounds.m_Center.y, bounds.m_Center.z, 1.0f));
        // A w of 0 cannot be divided by and counts as depth 0. The clamp puts centres outside the
        // depth range at its nearer end, so the scaled value never starts out negative.
        float depth = clip.w != 0.0f ? clip.z / clip.w : 0.0f;
        depth = std::clamp(depth, 0.0f, 1.0f);
        key = uint64_t(uint32_t(depth * kShadowSortDepthScale)) & 0xFFFFu;
        key |= uint64_t(record.subMesh & 0xFFu) << 16;
    }
    key |= uint64_t(node.sortingKey & 0xFFFFu) << 24;
    key |= uint64_t(materialSortId & 0x7FFFFFu) << 40;
    if (CastingModeOf(node) == 2)
        key |= uint64_t(1) << 63;
    return key;
}

void SortShadowCasterEntries(ShadowCasterSortEntry* entries, int32_t count)
{
    if (count < kRadixSortMinimum)
    {
        std::sort(entries, entries + count,
                  [](const ShadowCasterSortEntry& a, const ShadowCasterSortEntry& b) { return a.key < b.key; });
        return;
    }
    SortBuffer scratch{size_t(count)};
    RadixSortEntries(entries, scratch.Get(), count);
}

// Returns the number of entries written. out needs room for the records of all groups the view
// sees; DrawShadowCasters sizes it for the records of all groups.
int32_t BuildShadowCasterSortKeys(const Matrix4x4& viewProjection, int32_t viewIndex,
                                  const ShadowCasterGroup* groups, int32_t groupCount,
                                  const ShadowCasterData* records, const DrawNode* nodes,
                                  ShadowCasterSortEntry* out)
{
    int32_t count = 0;
    // View 2 gives the bit 4, so a group with viewMask 5 is taken and one with viewMask 3 passed
    // over.
    const uint32_t bit = 1u << uint32_t(viewIndex);
    for (int32_t g = 0; g < groupCount; ++g)
    {
        const ShadowCasterGroup& group = groups[g];
        if (!(group.viewMask & bit))
            continue;
        for (int32_t r = group.firstRecord; r < group.endRecord; ++r)
        {
            const DrawNode& node = nodes[group.nodeIndex];
            const ShadowCasterData& record = records[r];
            const uint32_t sortId = record.material ? uint32_t(record.material->owner) : 0u;
            out[count].key = MakeShadowCasterSortKey(node, record, viewProjection, *group.bounds, sortId);
            // Record index in the high half, group index in the low half: record 3 of group 1
            // gives 0x300000001.
            out[count].indices = (uint64_t(uint32_t(r)) << 32) | uint32_t(g);
            ++count;
        }
    }
    SortShadowCasterEntries(out, count);
    return count;
}

void DrawShadowCasters(int32_t viewIndex, const Matrix4x4& viewProjection, ShaderGlobalState& renderState,
                       const ShadowCasterGroup* groups, int32_t groupCount, const ShadowCasterData* records,
                       const DrawNode* nodes, bool batching)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    const Matrix4x4 savedView = device.GetViewMatrix();
    const Matrix4x4 savedWorld = device.GetWorldMatrix();

    size_t recordCount = 0;
    for (int32_t g = 0; g < groupCount; ++g)
        recordCount += size_t(std::max(groups[g].endRecord - groups[g].firstRecord, 0));
    SortBuffer buffer(recordCount);
    ShadowCasterSortEntry* entries = buffer.Get();
    const int32_t count =
        BuildShadowCasterSortKeys(viewProjection, viewIndex, groups, groupCount, records, nodes, entries);
    // No device state has been changed up to here, so there is nothing to put back.
    if (count == 0)
        return;

    device.SetShadowPassValues(1, 1);
    RenderStateBlock::SetSignBits(renderState, 0);
    DrawBatcher drawer;
    drawer.Begin(nullptr, nodes, batching, true);
    Vector4& biasSlot = device.GetBuiltinValues().vectors[kShadowBiasVector];
    const Vector4 keptBias = biasSlot;
    const Vector4 alternativeBias(keptBias.x, keptBias.y, 0.0f, keptBias.w);
    bool alternative = false;
    int32_t cullMode = kCullModeDefault;
    int32_t previousSign = 0;
    uint64_t previousKey = 0;
    bool passReady = false;

    for (int32_t i = 0; i < count; ++i)
    {
        const ShadowCasterSortEntry& entry = entries[i];
        const ShadowCasterGroup& group = groups[entry.GroupIndex()];
        const DrawNode& node = nodes[group.nodeIndex];
        const ShadowCasterData& record = records[entry.RecordIndex()];

        // Renderers of kinds 4 to 7 do not take the normal-offset bias.
        const uint32_t kind = node.typeWord & 0x3Fu;
        const bool wantAlternative = kind >= 4 && kind <= 7;
        if (wantAlternative != alternative)
        {
            // Nodes already added belong to the old bias and must be drawn before it changes.
            drawer.Flush();
            alternative = wantAlternative;
            biasSlot = alternative ? alternativeBias : keptBias;
        }

        const int32_t sign = WindingSignOf(node.signValue);
        // Compares material id and casting mode alone; another depth, submesh or sorting key does
        // not end a run.
        const bool sameKey = i > 0 && (entry.key >> 40) == (previousKey >> 40);
        const bool continues = sameKey && passReady && sign == previousSign && drawer.CanAdd(node);
        if (!continues)
        {
            drawer.Flush();
            RenderStateBlock::SetSignBits(renderState, sign);
            SetNegativeScaleSign(device, sign < 0);
            const int32_t wanted = CastingModeOf(node) == 2 ? kCullModeOff : kCullModeDefault;
            if (wanted != cullMode)
            {
                device.SetCullMode(wanted);
                cullMode = wanted;
            }
            // After a mere change of sign or a refused node, the pass set up earlier stays in
            // force. A failed set-up is tried again with the next record, and records without a
            // ready pass are not added.
            if (!sameKey || !passReady)
            {
                int32_t passIndex = 0;
                ShaderPass* pass = CasterPassOf(record.shader, record.subShader, passIndex);
                Material* material = MaterialOfState(record.material);
                passReady = pass && material;
                if (passReady)
                    drawer.SetupPass(renderState, record.material, *material, pass, passIndex, kBatcherRenderFlag,
                                     true, record.subShader);
            }
            previousSign = sign;
        }
        previousKey = entry.key;
        if (passReady)
            drawer.Add({uint32_t(group.nodeIndex), record.subMesh});
    }

    // The last batch must go out before the bias and the matrices are put back.
    drawer.Flush();
    biasSlot = keptBias;
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetShadowPassValues(0, 0);
    device.SetCullMode(kCullModeDefault);
    renderState.value = int32_t(uint32_t(renderState.value) & ~kRenderStateInstancingBit);
    drawer.End();
}
