/*
 * Works out which values a pass's shader programs read once per copy, packs those values into
 * sheets and draws many copies per device call. Build derives the layout from the programs'
 * constant buffers, and FindType and the sheet methods rely on its sorted property list. Automatic
 * runs are cut into groups by SplitRun and written by FillInstanceData into a sheet of the shape
 * CreateInstanceSheet makes, while DrawWithInstanceSheet batches a sheet the caller has already
 * filled. Each thread keeps its own current layout, renewed by NoteCurrentPassPrograms, while the
 * instancing support flag is one atomic shared by the process.
 */
#include "gfx/shaders/InstancingLayout.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <algorithm>
#include <cstring>

namespace
{

// A positive fade falls on one of 16 steps: trunc(v x 16) capped at 15, read back as step / 15.
constexpr float kFadeStepScale = 16.0f;
constexpr float kFadeStepValue = 1.0f / 15.0f;
constexpr int32_t kFadeLastStep = 15;

// Bytes of one element, indexed by sheet kind. A vector takes 16 bytes whatever the program's
// column count, so a two-column value still fills four floats.
constexpr uint32_t kElementBytes[3] = {4, 16, 64};

// Zero marks a single value rather than an array of one, which is why IsSheetCompatible can tell
// the two apart and ElementCount has to turn it into 1.
uint32_t StoredCount(const ParameterSheet& sheet, int32_t position)
{
    return (sheet.GetDescriptor(position) >> kDescriptorCountShift) & kDescriptorCountMask;
}

// The elements an entry holds: a single value counts as one.
uint32_t ElementCount(const ParameterSheet& sheet, int32_t position)
{
    const uint32_t stored = StoredCount(sheet, position);
    return stored == 0 ? 1 : stored;
}

// Types sit one above the sheet kinds, which leaves 0 free for kInstancedNone. That type would
// give -1 here, no valid index into kElementBytes, so callers filter it out first.
int32_t KindOfType(int32_t type)
{
    return type - 1;
}

uint32_t SizeOfType(int32_t type)
{
    // The range test comes before the lookup, so a type outside float to matrix gives 0 bytes
    // instead of a read outside the table.
    return type >= kInstancedFloat && type <= kInstancedMatrix ? kElementBytes[KindOfType(type)] : 0;
}

// The default a copy takes when no sheet has its value: zero, the identity for matrices.
void WriteDefault(int32_t kind, uint8_t* out)
{
    if (kind == kPropertyMatrix)
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        std::memcpy(out, &identity, sizeof(identity));
    }
    else
        std::memset(out, 0, kElementBytes[kind]);
}

// The fallback sheet's value of an id, or the default.
void WriteFallback(const ParameterSheet* fallback, int32_t kind, int32_t id, uint8_t* out)
{
    // A null sheet and a sheet without the id both end as -1 and take the default, so out is
    // filled either way. Of an array entry only the first element is copied.
    const int32_t position = fallback ? fallback->FindPosition(kind, id) : -1;
    if (position >= 0)
        std::memcpy(out, fallback->GetValueBytes() + fallback->GetValueOffset(position), kElementBytes[kind]);
    else
        WriteDefault(kind, out);
}

// Of entries with equal ids the one pushed first survives, so push order decides the type: (9,
// float), (4, vector), (9, none) becomes (4, vector), (9, float). The sorted result is what
// FindType's binary search needs.
void SortUnique(std::vector<InstancedProperty>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const InstancedProperty& a, const InstancedProperty& b) { return a.id < b.id; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const InstancedProperty& a, const InstancedProperty& b) { return a.id == b.id; }),
               list.end());
}

// Element 3 of a vector array at offset 32 starts at byte 32 + 3 x 16 = 80. Nothing is checked
// here: the caller must know that the array holds the element.
uint8_t* ArrayElement(ParameterSheet& sheet, int32_t position, uint32_t element, int32_t kind)
{
    return sheet.GetMutableValueBytes() + sheet.GetValueOffset(position) + element * kElementBytes[kind];
}

const uint8_t* ArrayElement(const ParameterSheet& sheet, int32_t position, uint32_t element, int32_t kind)
{
    return sheet.GetValueBytes() + sheet.GetValueOffset(position) + element * kElementBytes[kind];
}

// The caller owns the one reference and gives it back under the same category, as ReleaseSheet
// does.
ParameterSheet* NewSheet()
{
    return NewTagged<ParameterSheet>(kInstanceSheetCategory, kInstanceSheetCategory);
}

void ReleaseSheet(ParameterSheet* sheet)
{
    if (sheet)
        sheet->Release(kInstanceSheetCategory);
}

void SetInstanceOffset(GraphicsDevice& device, float offset)
{
    ParameterSheet scratch(MemoryCategory::Temporary);
    scratch.SetFloat(ShaderPropertyName(GetInstancingPropertyIds().instanceOffset), offset);
    SendSheetAsGlobal(device, scratch);
}

// The count is written into the caller's own range array, although the draw record is const, and
// stays there after the call. Two threads must therefore not draw from the same ranges at once.
void IssueDraw(GraphicsDevice& device, const InstancedDrawCall& draw, int32_t instances)
{
    for (int32_t r = 0; r < draw.rangeCount; ++r)
        draw.ranges[r].instanceCount = instances;
    device.DrawBuffers(draw.buffers, draw.bufferCount, draw.streams, draw.rangeCount, draw.ranges, draw.layout,
                       draw.channels);
}

// Inverses of count matrices, one pass.
void WriteInverses(const uint8_t* matrices, uint32_t count, uint8_t* out)
{
    // Each matrix is copied to a local before its slot is written, so out may be the same memory
    // as matrices; FillInstanceData uses this to invert in place. The memcpy calls also avoid
    // assuming any alignment of the byte pointers.
    for (uint32_t i = 0; i < count; ++i)
    {
        Matrix4x4 matrix, inverse;
        std::memcpy(&matrix, matrices + i * 64u, 64);
        matrix.InvertAffine(inverse);
        std::memcpy(out + i * 64u, &inverse, 64);
    }
}

thread_local InstancingLayout t_CurrentLayout;
// These pointers are only compared with the next pass's lists, never followed, so they may outlive
// the lists they name.
thread_local const DeviceProgramParameters* t_CurrentLists[kDeviceProgramStageCount] = {};
thread_local uint32_t t_CurrentGeneration = 0;

} // namespace

const InstancingPropertyIds& GetInstancingPropertyIds()
{
    // Interned on first use: the name table exists by the time anything draws.
    static const InstancingPropertyIds ids = {
        GetShaderPropertyId(kInstanceObjectToWorldName), GetShaderPropertyId(kInstanceWorldToObjectName),
        GetShaderPropertyId(kInstanceFadeName), GetShaderPropertyId(kInstanceOffsetName)};
    return ids;
}

float QuantizeInstanceFade(float value)
{
    if (value <= 0.0f)
        return -value;
    const int32_t step = std::min(int32_t(value * kFadeStepScale), kFadeLastStep);
    return float(step) * kFadeStepValue;
}

// Clearing the vector keeps its capacity, so a rebuild seldom allocates. The fallback sheet is
// dropped too, so whoever calls Build has to set it afterwards.
void InstancingLayout::Reset()
{
    maxInstances = 0;
    hasObjectToWorld = hasWorldToObject = hasFade = 0;
    fallbackSheet = nullptr;
    properties.clear();
    instancedCount = 0;
    perInstanceSize = 0;
}

// Runs over the stages twice: first for the per-instance buffers, which give the batch limit and
// the per-copy entries, then for everything else the programs read. The counts and sizes are
// settled between the two, so that plain entries are not counted as per-copy ones.
void InstancingLayout::Build(const DeviceProgramParameters* const lists[6])
{
    Reset();
    const InstancingPropertyIds& ids = GetInstancingPropertyIds();
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        if (!lists[stage])
            continue;
        for (const ConstantBufferInfo& buffer : lists[stage]->GetConstantBuffers())
        {
            if (buffer.kind != kConstantBufferPerInstance)
                continue;
            for (const ValueParameter& value : buffer.values)
            {
                // The smallest array decides, since a batch must fit each of them: arrays of 128
                // and 64 give 64. A value that is no array has size 0 and sets no limit.
                if (value.arraySize != 0)
                    maxInstances = maxInstances == 0 ? uint32_t(value.arraySize)
                                                     : std::min(maxInstances, uint32_t(value.arraySize));
                // The matrices and the fade come from the object itself and not from a renderer's
                // sheet, so they become flags and stay out of the property list. Name and shape
                // must both fit; a non-matrix value under a matrix name is listed like any other
                // property.
                if (value.IsMatrix() && value.nameId == ids.objectToWorld)
                    hasObjectToWorld = 1;
                else if (value.IsMatrix() && value.nameId == ids.worldToObject)
                    hasWorldToObject = 1;
                else if (!value.IsMatrix() && value.nameId == ids.fade)
                    hasFade = 1;
                else
                    properties.push_back({value.nameId, value.IsMatrix()         ? kInstancedMatrix
                                                        : value.columnCount == 1 ? kInstancedFloat
                                                                                 : kInstancedVector});
            }
        }
    }
    if (maxInstances == 0)
        return;
    // Several stages may read the same id, so duplicates go before the sums below; otherwise one
    // vector read by two stages would count as 32 bytes per copy.
    SortUnique(properties);
    instancedCount = int32_t(properties.size());
    for (const InstancedProperty& property : properties)
        perInstanceSize += int32_t(SizeOfType(property.type));
    // With one float, one vector, both matrices and the fade, the sums reach 5 properties and 4 +
    // 16 + 64 + 64 + 4 = 152 bytes per copy.
    for (const uint8_t has : {hasObjectToWorld, hasWorldToObject})
        if (has)
        {
            instancedCount += 1;
            perInstanceSize += 64;
        }
    if (hasFade)
    {
        instancedCount += 1;
        perInstanceSize += 4;
    }
    // What the programs read otherwise is listed too, so that a renderer's own
    // value of it is not taken for a per-copy one.
    const auto addPlain = [&](const ValueParameterArray& values) {
        for (const ValueParameter& value : values)
            properties.push_back({value.nameId, kInstancedNone});
    };
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        if (!lists[stage])
            continue;
        addPlain(lists[stage]->GetValueParameters());
        for (const ConstantBufferInfo& buffer : lists[stage]->GetConstantBuffers())
            if (buffer.kind != kConstantBufferPerInstance)
                addPlain(buffer.values);
    }
    // Stable: an id read both per copy and otherwise keeps its per-copy type.
    SortUnique(properties);
}

// Three kinds of answer: -1 for an id not listed, kInstancedNone for one that is read but not per
// copy, and otherwise the per-copy type.
int32_t InstancingLayout::FindType(int32_t id) const
{
    const auto at = std::lower_bound(properties.begin(), properties.end(), id,
                                     [](const InstancedProperty& p, int32_t key) { return p.id < key; });
    return at != properties.end() && at->id == id ? at->type : -1;
}

bool InstancingLayout::IsSheetCompatible(const ParameterSheet& sheet) const
{
    const int32_t count = sheet.GetEntryCount();
    // Entries lie grouped by kind, and GetBound gives the first position of a kind. If the texture
    // bound is not the end of the sheet, entries follow that have no per-copy array to go into, so
    // the sheet is refused.
    if (sheet.GetBound(kPropertyTexture) != count)
        return false;
    for (int32_t kind = kPropertyFloat; kind <= kPropertyMatrix; ++kind)
        for (int32_t p = sheet.GetBound(kind); p < sheet.GetBound(kind + 1); ++p)
        {
            // An array cannot become one element of a per-copy array.
            if (StoredCount(sheet, p) != 0)
                return false;
            const int32_t type = FindType(sheet.GetId(p));
            // An id the programs do not read does no harm and passes. A plain one would need a
            // different value for each copy within one draw, and a wrong kind would not fit its
            // slot: a vector (kind 1) for an id listed as float (type 1) fails because 1 is not 1
            // + 1.
            if (type >= 0 && (type == kInstancedNone || type != kind + 1))
                return false;
        }
    return true;
}

ParameterSheet* InstancingLayout::CreateInstanceSheet(uint32_t n) const
{
    ParameterSheet* sheet = NewSheet();
    // instancedCount already includes the matrices and the fade, so it matches the number of
    // arrays set below. The bytes follow the same way: 64 copies of 152 bytes reserve 9728.
    sheet->Reserve(uint32_t(instancedCount));
    sheet->ReserveValueBytes(n * uint32_t(perInstanceSize));
    for (const InstancedProperty& property : properties)
        if (property.type != kInstancedNone)
            sheet->SetArray(ShaderPropertyName(property.id), KindOfType(property.type), nullptr,
                            SizeOfType(property.type), n);
    const InstancingPropertyIds& ids = GetInstancingPropertyIds();
    if (hasFade)
        sheet->SetArray(ShaderPropertyName(ids.fade), kPropertyFloat, nullptr, 4, n);
    if (hasObjectToWorld)
        sheet->SetArray(ShaderPropertyName(ids.objectToWorld), kPropertyMatrix, nullptr, 64, n);
    if (hasWorldToObject)
        sheet->SetArray(ShaderPropertyName(ids.worldToObject), kPropertyMatrix, nullptr, 64, n);
    return sheet;
}

// Goes through the arrays the sheet has rather than the layout's list, and writes elements k to k
// + count - 1 of each. For a group from SplitRun, k is its offset, so several groups can fill one
// sheet side by side.
void InstancingLayout::FillInstanceData(ParameterSheet& instanceSheet, uint32_t k, const InstancedObjectData* objects,
                                        uint32_t count) const
{
    if (count == 0)
        return;
    const InstancingPropertyIds& ids = GetInstancingPropertyIds();
    for (int32_t kind = kPropertyFloat; kind <= kPropertyMatrix; ++kind)
    {
        const uint32_t size = kElementBytes[kind];
        for (int32_t p = instanceSheet.GetBound(kind); p < instanceSheet.GetBound(kind + 1); ++p)
        {
            const int32_t id = instanceSheet.GetId(p);
            // Only arrays with room for these copies take per-copy values.
            if (StoredCount(instanceSheet, p) < k + count)
                continue;
            if (kind == kPropertyFloat && id == ids.fade)
            {
                for (uint32_t i = 0; i < count; ++i)
                {
                    const float fade = QuantizeInstanceFade(objects[i].fade);
                    std::memcpy(ArrayElement(instanceSheet, p, k + i, kind), &fade, 4);
                }
                continue;
            }
            if (kind == kPropertyMatrix && (id == ids.objectToWorld || id == ids.worldToObject))
            {
                const bool inverse = id == ids.worldToObject;
                for (uint32_t i = 0; i < count; ++i)
                    std::memcpy(ArrayElement(instanceSheet, p, k + i, kind), objects[i].objectToWorld, 64);
                // When the inverse array comes right after the matrices, both are done in one
                // step: the inverses are computed from the matrices just packed, and the entry at
                // p + 1 is then passed over so that it is not filled again.
                const bool inverseFollows = !inverse && hasWorldToObject && p + 1 < instanceSheet.GetBound(kind + 1) &&
                                            instanceSheet.GetId(p + 1) == ids.worldToObject;
                if (inverse || inverseFollows)
                {
                    const int32_t target = inverse ? p : p + 1;
                    uint8_t* first = ArrayElement(instanceSheet, target, k, kind);
                    if (inverse)
                        for (uint32_t i = 0; i < count; ++i)
                            std::memcpy(first + i * 64u, objects[i].objectToWorld, 64);
                    // For an inverse array met on its own, source and target are the same memory:
                    // the plain matrices were put there first and are now replaced one by one.
                    WriteInverses(inverse ? first : ArrayElement(instanceSheet, p, k, kind), count, first);
                    if (inverseFollows)
                        ++p;
                }
                continue;
            }
            // A renderer's own value goes to its copy; without one, the fallback to all.
            const ParameterSheet* first = objects[0].sheet;
            // The search is done once, in the first object's sheet. If that sheet lacks the id,
            // the whole group takes the fallback, even where a later object has a value.
            const int32_t own = first ? first->FindPosition(kind, id) : -1;
            if (own >= 0)
            {
                // This offset is reused for every object, so the sheets of one group must arrange
                // their values alike. The byte count test below only keeps the read inside a
                // shorter sheet; it does not prove that the same property lies there.
                const uint32_t offset = first->GetValueOffset(own);
                for (uint32_t i = 0; i < count; ++i)
                {
                    const ParameterSheet* sheet = objects[i].sheet;
                    uint8_t* out = ArrayElement(instanceSheet, p, k + i, kind);
                    if (sheet && offset + size <= sheet->GetValueByteCount())
                        std::memcpy(out, sheet->GetValueBytes() + offset, size);
                    else
                        WriteFallback(fallbackSheet, kind, id, out);
                }
                continue;
            }
            // Large enough for the biggest kind, a matrix. The fallback is the same for each copy,
            // so it is looked up once and then repeated.
            uint8_t value[64];
            WriteFallback(fallbackSheet, kind, id, value);
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(ArrayElement(instanceSheet, p, k + i, kind), value, size);
        }
    }
}

// Fill groups and draw groups are cut independently over the same run. With a limit of 10 and four
// copies whose mesh changes at the third, there is one fill {0, 4, 0} but two draws, {0, 2, 0} and
// {2, 2, 2}; the second draw starts at copy 2 of the same batch.
void InstancingLayout::SplitRun(const InstancedRunKeys* objects, int32_t count, uint32_t maxInstances,
                                std::vector<InstancedFillGroup>& fills, std::vector<InstancedDrawGroup>& draws)
{
    fills.clear();
    draws.clear();
    if (count <= 0 || maxInstances == 0)
        return;
    const int32_t limit = int32_t(maxInstances);
    int32_t fillStart = 0, fillOffset = 0, drawStart = 0, drawOffset = 0, rebind = 1;
    InstancedRunKeys fillKeys = objects[0], drawKeys = objects[0];
    for (int32_t i = 1; i < count; ++i)
    {
        const InstancedRunKeys& keys = objects[i];
        // Copies already placed in the current batch. The draw side always has the same sum, so
        // one test serves both, and it is taken before the fill branch changes its counters. As i
        // grows by one, equality cannot be stepped over.
        const bool full = fillOffset + i - fillStart == limit;
        const bool fillChange = keys.drawState != fillKeys.drawState || keys.sheetSize != fillKeys.sheetSize;
        const bool drawChange = keys.mesh != drawKeys.mesh || keys.submesh != drawKeys.submesh;
        if (full || fillChange)
        {
            fills.push_back({fillStart, i - fillStart, fillOffset});
            // A full batch starts again at 0, while a mere change of keys goes on behind the
            // copies already placed. Five equal copies with a limit of 3 give the fills {0, 3, 0}
            // and {3, 2, 0}.
            fillOffset = full ? 0 : fillOffset + (i - fillStart);
            fillStart = i;
            fillKeys = keys;
        }
        if (full || drawChange)
        {
            draws.push_back({drawStart, i - drawStart, drawOffset, rebind});
            drawOffset = full ? 0 : drawOffset + (i - drawStart);
            // A group that starts only because the batch was full keeps the mesh and submesh of
            // the one before, so nothing needs binding again. The first group of a run always has
            // 1.
            rebind = drawChange ? 1 : 0;
            drawStart = i;
            drawKeys = keys;
        }
    }
    fills.push_back({fillStart, count - fillStart, fillOffset});
    draws.push_back({drawStart, count - drawStart, drawOffset, rebind});
}

// Sizes are summed per copy, not per stored element. The matrices and the fade are not in the
// property list, so they appear in neither result and the caller handles them itself.
void InstancingLayout::MatchSheetProperties(const ParameterSheet& source, InstancedSheetMatches& out) const
{
    out.found.clear();
    out.missing.clear();
    out.foundSize = out.missingSize = 0;
    for (const InstancedProperty& property : properties)
    {
        if (property.type == kInstancedNone)
            continue;
        const int32_t kind = KindOfType(property.type);
        const int32_t position = source.FindPosition(kind, property.id);
        const int32_t fallback = fallbackSheet ? fallbackSheet->FindPosition(kind, property.id) : -1;
        const int32_t size = int32_t(SizeOfType(property.type));
        if (position >= 0)
        {
            out.found.push_back({property, position, fallback, ElementCount(source, position)});
            out.foundSize += size;
        }
        else
        {
            out.missing.push_back({property, -1, fallback, 0});
            out.missingSize += size;
        }
    }
}

int32_t InstancingLayout::DrawWithInstanceSheet(GraphicsDevice& device, const ParameterSheet& sheet,
                                                const InstancedDrawCall& draw) const
{
    const InstancingPropertyIds& ids = GetInstancingPropertyIds();
    // The object-to-world array alone says how many copies there are; without it there is nothing
    // to draw.
    const int32_t matrices = sheet.FindPosition(kPropertyMatrix, ids.objectToWorld);
    if (matrices < 0 || draw.rangeCount <= 0)
        return 0;
    const uint32_t total = ElementCount(sheet, matrices);
    int32_t calls = 0;
    // Past this branch the pass is known to be instanced, so maxInstances is not 0 and the batch
    // loop below advances.
    if (!ShouldDrawInstanced(true, IsInstanced()))
    {
        // No instancing here: every copy at its own matrix, with the
        // caller's values that are not per copy.
        SendBlockForDraw(device, sheet);
        for (uint32_t i = 0; i < total; ++i)
        {
            Matrix4x4 world;
            std::memcpy(&world, ArrayElement(sheet, matrices, i, kPropertyMatrix), 64);
            device.SetWorldMatrix(world);
            IssueDraw(device, draw, 0);
            ++calls;
        }
        return calls;
    }
    // Each batch is read from its first element, so one offset of 0 serves them all.
    SetInstanceOffset(device, 0.0f);
    InstancedSheetMatches matches;
    MatchSheetProperties(sheet, matches);
    const uint32_t limit = maxInstances;
    // 100 copies with a limit of 64 give two batches, 64 from copy 0 and 36 from copy 64.
    for (uint32_t first = 0; first < total; first += limit)
    {
        const uint32_t q = std::min(limit, total - first);
        // Later batches start in the middle of the caller's arrays, missing properties need
        // fallback values and inverses have to be computed, so each of these rules the shortcut
        // out. So does a property with fewer values than the batch has copies.
        bool direct = first == 0 && matches.missing.empty() && !hasWorldToObject;
        for (const InstancedSheetMatch& match : matches.found)
            direct = direct && match.storedCount >= q;
        if (direct)
        {
            // The caller's sheet holds every copy of this batch as it stands.
            SendBlockForDraw(device, sheet);
            IssueDraw(device, draw, int32_t(q));
            ++calls;
            continue;
        }
        // A batch sheet: the batch's copies of each property, completed with
        // the fallback past what the caller gave, then the matrices.
        ParameterSheet* batch = NewSheet();
        // The two extra entries are for the matrix array and its inverses, which the matches do
        // not include.
        batch->Reserve(uint32_t(matches.found.size() + matches.missing.size() + 2));
        batch->ReserveValueBytes(q * uint32_t(perInstanceSize));
        for (const std::vector<InstancedSheetMatch>* list : {&matches.found, &matches.missing})
            for (const InstancedSheetMatch& match : *list)
            {
                const int32_t kind = KindOfType(match.property.type);
                const uint32_t size = kElementBytes[kind];
                const int32_t position =
                    batch->SetArray(ShaderPropertyName(match.property.id), kind, nullptr, size, q);
                if (position < 0)
                    continue;
                uint8_t fallback[64];
                WriteFallback(fallbackSheet, kind, match.property.id, fallback);
                for (uint32_t i = 0; i < q; ++i)
                {
                    const uint32_t element = first + i;
                    // Elements are counted over the whole draw, so copy 5 of a batch starting at
                    // 64 reads element 69. A single value counts as one element and reaches copy 0
                    // alone; the copies after it take the fallback.
                    const uint8_t* from = match.sourcePosition >= 0 && element < match.storedCount
                                              ? ArrayElement(sheet, match.sourcePosition, element, kind)
                                              : fallback;
                    std::memcpy(ArrayElement(*batch, position, i, kind), from, size);
                }
            }
        const uint8_t* batchMatrices = ArrayElement(sheet, matrices, first, kPropertyMatrix);
        if (hasObjectToWorld)
            batch->SetArray(ShaderPropertyName(ids.objectToWorld), kPropertyMatrix, batchMatrices, 64, q);
        if (hasWorldToObject)
        {
            // The array is created without source data, and the inverses are then computed
            // straight into it, which saves a temporary buffer.
            const int32_t position = batch->SetArray(ShaderPropertyName(ids.worldToObject), kPropertyMatrix, nullptr, 64, q);
            if (position >= 0)
                WriteInverses(batchMatrices, q, ArrayElement(*batch, position, 0, kPropertyMatrix));
        }
        // A sheet of this draw alone: no hash is worth its values.
        SendBlockForDraw(device, *batch);
        ReleaseSheet(batch);
        IssueDraw(device, draw, int32_t(q));
        ++calls;
    }
    return calls;
}

void SetInstanceMatrices(ParameterSheet& sheet, const Matrix4x4* matrices, uint32_t count,
                         const ParameterSheet* source)
{
    // Clamped before anything is sized, so the reserved bytes and the array agree.
    count = std::min(count, kMaxSheetArrayCount);
    if (source)
    {
        // Room for the source's entries and one more, the matrix array, is asked for before the
        // copy, so that adding the array need not grow the sheet.
        sheet.Reserve(uint32_t(source->GetEntryCount() + 1));
        sheet.ReserveValueBytes(count * 64u + source->GetValueByteCount());
        sheet.CopyFrom(*source);
    }
    else
        sheet.Clear(true);
    if (matrices && count > 0)
        sheet.SetArray(ShaderPropertyName(GetInstancingPropertyIds().objectToWorld), kPropertyMatrix, matrices, 64,
                       count);
}

// Starts at 0, so draws go out copy by copy until the capabilities have been read. Relaxed order
// is enough because no other data is published through the flag.
std::atomic<uint8_t> InstancingSupported{0};

void CacheInstancingSupport()
{
    InstancingSupported.store(GetGraphicsCaps().supportsInstancing ? 1 : 0, std::memory_order_relaxed);
}

void RegisterInstancingSupportCallback()
{
    // Removing the callback first keeps a repeated registration from listing it twice.
    UnregisterInstancingSupportCallback();
    GetEventCallbackLists().lists[kGraphicsCapsSetList].Register(&CacheInstancingSupport, nullptr);
    CacheInstancingSupport();
}

// The flag itself is left alone and keeps its last value.
void UnregisterInstancingSupportCallback()
{
    GetEventCallbackLists().lists[kGraphicsCapsSetList].Unregister(&CacheInstancingSupport);
}

bool ShouldDrawInstanced(bool requested, bool passAllows)
{
    return requested && passAllows && InstancingSupported.load(std::memory_order_relaxed) != 0;
}

// The reference is to the calling thread's own layout, which the next pass set-up on that thread
// changes in place. It should not be kept across passes or handed to another thread.
const InstancingLayout& GetCurrentInstancingLayout()
{
    return t_CurrentLayout;
}

void NoteCurrentPassPrograms(const DeviceProgramParameters* const lists[6], const ParameterSheet* material)
{
    // The same sets at the same addresses, none finalized or destroyed since.
    const uint32_t generation = GetProgramParameterGeneration();
    // The addresses alone would not do: a new list may be allocated where a destroyed one was and
    // would then pass for the old one. The generation tells them apart.
    bool same = generation == t_CurrentGeneration;
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
        same = same && t_CurrentLists[stage] == lists[stage];
    if (!same)
    {
        t_CurrentGeneration = generation;
        for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
            t_CurrentLists[stage] = lists[stage];
        t_CurrentLayout.Build(lists);
    }
    // Set on each call, since the material can change while the programs stay the same, and after
    // Build, which clears it. No reference is taken, so the sheet must live as long as the layout
    // is used with it.
    t_CurrentLayout.fallbackSheet = material;
}

// With null lists and generation 0 stored, a later match could only be for a pass without any
// lists, whose layout is the empty one left here.
void ResetCurrentInstancingLayout()
{
    for (const DeviceProgramParameters*& list : t_CurrentLists)
        list = nullptr;
    t_CurrentGeneration = 0;
    t_CurrentLayout.Reset();
}
