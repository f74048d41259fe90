/*
 * Merges the bindings of several clips into one list of distinct keys, gives each bound key a slot
 * among the values of its kind, and records per clip which curve value feeds which slot. Build
 * does the work in numbered passes that depend on their order: the map of keys is filled first,
 * then sorted, and the sorted order fixes the slots, the key lists, the defaults and the combined
 * schema alike. Its passes over a clip's curve values advance by BindingCurveCount, so that
 * function defines the layout they share. The index tables, schema and masks hang from the value
 * table, and FreeClipBindingSet releases that table together with the set's own lists.
 */
#include "animation/binding/ClipBindingSet.h"

#include "animation/binding/BindingConstants.h"
#include "animation/binding/BindingKeyHash.h"
#include "animation/binding/BindingKeyOrder.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/BodyChannelNames.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/ValueArray.h"
#include "core/containers/HashMap.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "object/serialize/BlobAllocator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The body channel whose value the animator reads by itself.
constexpr int32_t kSpecialChannel = 43;

// The numeric order matters: the sort puts higher values first, so varying keys come before
// constant ones.
enum Constness : int32_t
{
    kNotSeen = 0,
    kConstant = 2,
    kVarying = 3,
};

// One distinct key of the set. The kind and index are filled in after sorting, and later passes
// reach the same entry again by looking up its key.
struct BindingSetEntry
{
    BindingKey key;
    uint32_t kind = kValueBoundToNothing;
    int32_t index = -1;
    int32_t constness = kNotSeen;
    // Raw float bits of the constant, compared bytewise; a position fills three elements and the
    // fourth stays zero.
    uint32_t constant[4] = {};
};

using BindingMap = HashMap<BindingKey, BindingSetEntry, BindingKeyHasher, BindingKeyEquals>;

bool IsTransformKey(const BindingKey& key)
{
    return key.classId == kBindingTransformClassId;
}

// Euler and quaternion rotations share one kind, and so one index space; an attribute outside
// these four leaves the key unbound.
uint32_t TransformKind(uint32_t attribute)
{
    switch (attribute)
    {
    case kTransformPosition: return kValuePosition;
    case kTransformRotation:
    case kTransformEuler: return kValueQuaternion;
    case kTransformScale: return kValueScale;
    default: return kValueBoundToNothing;
    }
}

// One clip as the build sees it.
struct ClipInput
{
    ClipAsset* clip = nullptr;
    const ClipData* data = nullptr;
    const CurveData* curves = nullptr;
    // Null marks a clip that the later passes skip: unresolved, without curves, or left out
    // because its bindings do not fit.
    const DynamicArray<BindingKey>* keys = nullptr;
};

// A clip whose bindings would read past its curve values, or whose values a
// 16-bit index cannot reach, is left out, with one log line.
bool ClipBindingsFit(const ClipInput& input)
{
    // The limit lets any curve position be stored as an int16_t, where -1 is reserved for no
    // curve.
    const uint32_t values = ClipData::CurveValueCount(*input.curves);
    if (values > kMaxClipCurveValues)
    {
        LogMessage("An animation clip has more curve values than a binding set can index; it is left out", 0,
                   __FILE__, __LINE__, 1, input.clip);
        return false;
    }
    // Summed in 64 bits so that a long key list cannot wrap round and pass the test. Two positions
    // and one rotation need 3 + 3 + 4 = 10 values; a clip with more values than its keys need is
    // accepted.
    uint64_t needed = 0;
    for (const BindingKey& key : *input.keys)
        needed += BindingCurveCount(key);
    if (needed > values)
    {
        LogMessage("An animation clip's bindings name more curve values than its curves hold; it is left out", 0,
                   __FILE__, __LINE__, 1, input.clip);
        return false;
    }
    return true;
}

// Gives null for an empty list as well as for a failed allocation; the caller stores the count
// separately.
template <class T> T* CopyArray(const std::vector<T>& items, BlobAllocator& allocator)
{
    if (items.empty())
        return nullptr;
    T* block = static_cast<T*>(allocator.Allocate(uint32_t(items.size() * sizeof(T)), 4));
    if (block)
        std::memcpy(block, items.data(), items.size() * sizeof(T));
    return block;
}

// The fill value is what a slot keeps when the clip has no key for it, so -1 reads as not animated
// by this clip.
int16_t* NewIndexArray(uint32_t count, int16_t fill, BlobAllocator& allocator)
{
    if (count == 0)
        return nullptr;
    int16_t* block = static_cast<int16_t*>(allocator.Allocate(count * uint32_t(sizeof(int16_t)), 2));
    if (block)
        std::fill(block, block + count, fill);
    return block;
}

// Index table blocks of a target record, in the order of ClipValueIndexTable.
enum IndexBlock
{
    // These numbers index both the sizes array and the target's blocks in Build, so the three
    // orders must change together.
    kPositionBlock = 0,
    kRotationBlock,
    kEulerBlock,
    kEulerOrderBlock,
    kScaleBlock,
    kFloatBlock,
    kIntegerBlock,
};

// Works with or without a controller. Without one there are no parameters and no layer masks, and
// the table is created for zero layers. Null comes back when the table or the final set record
// cannot be allocated.
ClipBindingSet* Build(const InstanceId* clipIds, uint32_t clipCount, const ControllerDef* controller,
                      BlobAllocator& allocator)
{
    const uint32_t layerCount = controller ? controller->layers.count : 1;
    const ValueArraySchema* parameters = controller ? controller->parameterTable.Get() : nullptr;
    const uint32_t parameterCount = parameters ? parameters->entries.count : 0;

    // 1, 2: the table and the clips.
    BoundValueTable* table =
        BoundValueTable::Create(clipCount, controller ? layerCount : 0, parameterCount, allocator);
    if (!table)
        return nullptr;
    table->pair[1] = 4;
    std::vector<ClipInput> inputs(clipCount);
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        // A position that resolves to no clip keeps its empty input and target, so target i still
        // belongs to clipIds[i].
        SceneObject* object = clipIds ? ObjectRef::Get(clipIds[i]) : nullptr;
        ClipAsset* clip = object && object->IsDerivedFrom(ClipAsset::GetClassTypeInfo()) ? static_cast<ClipAsset*>(object)
                                                                                          : nullptr;
        if (!clip)
            continue;
        ClipInput& input = inputs[i];
        input.clip = clip;
        input.data = clip->GetClipData();
        input.curves = input.data ? input.data->curves.Get() : nullptr;
        if (input.data && input.curves)
        {
            input.keys = &clip->bindingConstants.genericBindings;
            if (!ClipBindingsFit(input))
            {
                // Clearing the input makes its keys null, which keeps the clip out of the key map
                // and the index tables; the continue leaves its target without a clip.
                input = ClipInput();
                continue;
            }
            if (ClipData::HasMotionCurves(*input.data))
                table->flag = 1;
            const DynamicArray<InstanceId>& objects = clip->bindingConstants.bindingObjects;
            // The target borrows the clip's own array, so that array must stay in place for as
            // long as the table is used.
            table->targets[i].objects = objects.empty() ? nullptr : objects.data();
            table->targets[i].objectCount = objects.size();
        }
        // A clip without data or curves still gets its target set, but no index blocks.
        table->targets[i].target = clip;
    }

    // 4: every distinct key, with its constness.
    BindingMap map(EmptyBindingKey(), DeletedBindingKey());
    for (const ClipInput& input : inputs)
    {
        if (!input.keys)
            continue;
        // Curve values are numbered stream first, then dense, then constant. With 10 stream and 5
        // dense curves, value 17 is constants[2].
        const uint32_t firstConstant = input.curves->stream.curveCount + input.curves->dense.curveCount;
        uint32_t c = 0;
        for (const BindingKey& key : *input.keys)
        {
            // The key meets the same entry in each clip that has it, so the constness below is
            // judged across the clips; a clip without the key has no say.
            auto inserted = map.insert({key, BindingSetEntry()});
            BindingSetEntry& entry = inserted.first->second;
            if (inserted.second)
                entry.key = key;
            const uint32_t count = BindingCurveCount(key);
            // Non-transform keys count as varying even when their curve is constant, so only
            // transform values end up in the defaults.
            if (c < firstConstant || !IsTransformKey(key))
                entry.constness = kVarying;
            else
            {
                // Zeroed because a key may fill fewer than four elements while the whole array is
                // copied into the entry.
                uint32_t value[4] = {};
                std::memcpy(value, &input.curves->constants[c - firstConstant], count * sizeof(float));
                // The first constant is remembered and later ones must match it bit for bit: 1.0
                // in two clips stays constant, while 0.0 against -0.0 makes the key varying. Once
                // varying, an entry never goes back to constant.
                if (entry.constness == kNotSeen)
                {
                    entry.constness = kConstant;
                    std::memcpy(entry.constant, value, sizeof value);
                }
                else if (entry.constness == kConstant && std::memcmp(entry.constant, value, count * 4) != 0)
                    entry.constness = kVarying;
            }
            // Advances for unbound keys too, since they still occupy curve values.
            c += count;
        }
    }

    // 5: varying before constant, then the key order.
    std::vector<BindingSetEntry*> sorted;
    // The pointers refer to entries inside the map, so nothing may be inserted from here on; the
    // later pass only looks keys up.
    sorted.reserve(map.size());
    for (auto& item : map)
        sorted.push_back(&item.second);
    // Varying keys come first so that the constant transforms form one run at the end, parallel to
    // the defaults.
    std::sort(sorted.begin(), sorted.end(),
              [](const BindingSetEntry* a, const BindingSetEntry* b)
              {
                  if (a->constness != b->constness)
                      return a->constness > b->constness;
                  return BindingKeyLess(a->key, b->key);
              });

    // 6: kinds and indices.
    uint32_t counts[kValueBoundToNothing + 1] = {};
    for (BindingSetEntry* entry : sorted)
    {
        if (IsTransformKey(entry->key))
            entry->kind = TransformKind(entry->key.attribute);
        else if (entry->key.isObjectCurve)
            entry->kind = kValueInteger;
        else if (IsBodyChannelKey(entry->key))
            entry->kind = kValueBoundToNothing;
        else
            entry->kind = kValueFloat;
        // Each kind counts from zero in sorted order. A varying position, a varying scale and a
        // constant position get position 0, scale 0 and position 1.
        entry->index = entry->kind == kValueBoundToNothing ? -1 : int32_t(counts[entry->kind]++);
    }

    // 7: the result's lists.
    std::vector<BindingKey> floatKeys, integerKeys;
    std::vector<TransformBindingRecord> transforms;
    std::vector<float> defaults;
    // Ends as the number of varying transforms, because they precede the constant ones and the
    // last one sets it to the list's length.
    uint32_t varyingTransforms = 0;
    for (const BindingSetEntry* entry : sorted)
    {
        if (IsTransformKey(entry->key))
        {
            if (entry->kind == kValueBoundToNothing)
                continue;
            transforms.push_back({entry->key.pathHash, NormalisedAttribute(entry->key)});
            // Defaults are packed without padding in record order: a constant position followed by
            // a constant rotation puts the rotation at floats 3 to 6. A reader has to step by each
            // record's width.
            if (entry->constness != kVarying)
            {
                float values[4];
                std::memcpy(values, entry->constant, sizeof values);
                defaults.insert(defaults.end(), values, values + BindingCurveCount(entry->key));
            }
            else
                varyingTransforms = uint32_t(transforms.size());
        }
        else if (entry->kind == kValueInteger)
            integerKeys.push_back(entry->key);
        else if (entry->kind == kValueFloat)
            floatKeys.push_back(entry->key);
    }

    // 8: each clip's index table and needed curve count.
    for (uint32_t i = 0; i < clipCount; ++i)
    {
        const ClipInput& input = inputs[i];
        if (!input.keys)
            continue;
        BoundValueTarget& target = table->targets[i];
        // Rotation, Euler and Euler order tables all have the quaternion count, because a
        // quaternion slot may be fed by either rotation form.
        const uint32_t sizes[7] = {counts[kValuePosition], counts[kValueQuaternion], counts[kValueQuaternion],
                                   counts[kValueQuaternion], counts[kValueScale], counts[kValueFloat],
                                   counts[kValueInteger]};
        int16_t* blocks[7];
        for (uint32_t b = 0; b < 7; ++b)
        {
            blocks[b] = NewIndexArray(sizes[b], b == kEulerOrderBlock ? 0 : -1, allocator);
            target.blocks[b] = blocks[b];
        }
        // This walk must advance exactly as the one that filled the map, or the stored positions
        // would point at other curves.
        uint32_t c = 0, needed = 0;
        for (const BindingKey& key : *input.keys)
        {
            auto found = map.find(key);
            const uint32_t count = BindingCurveCount(key);
            if (found != map.end() && found->second.kind != kValueBoundToNothing)
            {
                const BindingSetEntry& entry = found->second;
                int32_t block = -1;
                switch (entry.kind)
                {
                case kValuePosition: block = kPositionBlock; break;
                // The form is taken from this clip's key rather than from the shared entry, so the
                // clip's own curve layout decides the table.
                case kValueQuaternion: block = key.attribute == kTransformEuler ? kEulerBlock : kRotationBlock; break;
                case kValueScale: block = kScaleBlock; break;
                case kValueFloat: block = kFloatBlock; break;
                case kValueInteger: block = kIntegerBlock; break;
                default: break;
                }
                if (block >= 0 && blocks[block])
                {
                    // The narrowing loses nothing, since ClipBindingsFit has bounded the number of
                    // curve values.
                    blocks[block][entry.index] = int16_t(c);
                    if (block == kEulerBlock && blocks[kEulerOrderBlock])
                        blocks[kEulerOrderBlock][entry.index] = int16_t(int32_t(key.customKind) - 10);
                }
                // Constant bindings do not raise the count. A varying position at 0 to 2 followed
                // by a constant rotation at 3 to 6 needs 3 values; a rotation that differs in
                // another clip is varying here too and raises it to 7.
                if (entry.constness == kVarying)
                    needed = c + count;
            }
            c += count;
        }
        // Channels read curve values directly, so they extend the count as well; a channel of -1
        // becomes 0 and changes nothing.
        for (int32_t channel : input.data->channelIndices)
            needed = std::max(needed, uint32_t(channel + 1));
        target.word = needed;
    }

    // 9: the combined description: floats, integers, transforms.
    const uint32_t valueCount = uint32_t(floatKeys.size() + integerKeys.size() + transforms.size());
    ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, valueCount, allocator);
    if (schema)
    {
        uint32_t v = 0;
        // The position in each list equals the index given in pass 6, as both follow the sorted
        // order.
        for (uint32_t i = 0; i < floatKeys.size(); ++i, ++v)
            schema->entries[v] = {floatKeys[i].attribute, kValueFloat, i};
        for (uint32_t i = 0; i < integerKeys.size(); ++i, ++v)
            schema->entries[v] = {integerKeys[i].attribute, kValueInteger, i};
        // Transforms are counted per kind again, in the same order as before, so schema indices
        // and index table slots agree.
        uint32_t transformCounts[kValueBoundToNothing + 1] = {};
        for (const TransformBindingRecord& transform : transforms)
        {
            const uint32_t kind = TransformKind(transform.attribute);
            schema->entries[v++] = {transform.pathHash, kind, transformCounts[kind]++};
        }
    }
    table->schema = schema;

    // 10: parameters driven by animator curves.
    for (uint32_t p = 0; p < parameterCount; ++p)
    {
        // The first matching float key wins, and f is also its slot among the float values. A
        // parameter without a match keeps what the table was created with.
        for (uint32_t f = 0; f < floatKeys.size(); ++f)
        {
            if (floatKeys[f].classId == kBindingAnimatorClassId && floatKeys[f].attribute == parameters->entries[p].id)
            {
                table->indices[p] = int32_t(f);
                break;
            }
        }
    }

    // 11: the special channel.
    BodyChannelNames::Initialize();
    const int32_t special = ValueArraySchema::FindById(schema, CRC32OfString(BodyChannelNames::GetName(kSpecialChannel)));
    // FindById gives a position in the schema; the table wants the slot among values of that type,
    // so it is translated here.
    if (special >= 0)
        table->pair[0] = int32_t(schema->entries[uint32_t(special)].index);

    // 12: the record.
    auto* set = static_cast<ClipBindingSet*>(allocator.Allocate(uint32_t(sizeof(ClipBindingSet)), alignof(ClipBindingSet)));
    // The schema and index blocks made so far are attached to the table, so destroying it covers
    // them all.
    if (!set)
    {
        BoundValueTable::Destroy(table, allocator);
        return nullptr;
    }
    set->valueTable = table;
    set->varyingTransformCount = varyingTransforms;
    set->floatKeyCount = uint32_t(floatKeys.size());
    set->floatKeys = CopyArray(floatKeys, allocator);
    set->integerKeyCount = uint32_t(integerKeys.size());
    set->integerKeys = CopyArray(integerKeys, allocator);
    set->transformBindingCount = uint32_t(transforms.size());
    set->transformBindings = CopyArray(transforms, allocator);
    set->defaultValueCount = uint32_t(defaults.size());
    set->defaultValues = CopyArray(defaults, allocator);

    // 13: the layer masks.
    if (controller && schema)
    {
        // Masks need the finished schema, hence their place at the end.
        for (uint32_t l = 0; l < layerCount && l < table->maskCount; ++l)
        {
            ValueArrayMask* mask = CreateValueArrayMask(*schema, allocator);
            if (!mask)
                continue;
            // A null layer is treated like a layer without a node mask, which switches all of its
            // values on.
            const LayerDef* layer = controller->layers[l].Get();
            FillLayerMask(*schema, layer ? layer->nodeMask.Get() : nullptr, *mask);
            table->masks[l] = mask;
        }
    }
    return set;
}
} // namespace

// An unknown transform attribute still takes one value, so the positions of the keys after it stay
// right.
uint32_t BindingCurveCount(const BindingKey& key)
{
    if (key.classId != kBindingTransformClassId)
        return 1;
    switch (key.attribute)
    {
    case kTransformRotation: return 4;
    case kTransformPosition:
    case kTransformScale:
    case kTransformEuler: return 3;
    default: return 1;
    }
}

ClipBindingSet* BuildClipBindingSet(const InstanceId* clips, uint32_t clipCount, const ControllerDef* controller,
                                    BlobAllocator& allocator)
{
    return controller ? Build(clips, clipCount, controller, allocator) : nullptr;
}

ClipBindingSet* BuildClipBindingSetWithoutController(const InstanceId* clips, uint32_t clipCount,
                                                     BlobAllocator& allocator)
{
    return Build(clips, clipCount, nullptr, allocator);
}

// The set record goes last because the pointers to its parts are read from it. A null set is
// accepted.
void FreeClipBindingSet(ClipBindingSet* set, BlobAllocator& allocator)
{
    if (!set)
        return;
    allocator.Deallocate(set->floatKeys);
    allocator.Deallocate(set->integerKeys);
    allocator.Deallocate(set->transformBindings);
    allocator.Deallocate(set->defaultValues);
    BoundValueTable::Destroy(set->valueTable, allocator);
    allocator.Deallocate(set);
}

void FillLayerMask(const ValueArraySchema& description, const NodeMask* maskList, ValueArrayMask& mask)
{
    // A missing or empty mask list means no restriction. It also makes on true at once, so the
    // loop below never touches a null list.
    const bool all = !maskList || maskList->entries.count == 0;
    for (uint32_t v = 0; v < description.entries.count; ++v)
    {
        const ValueSchemaEntry& value = description.entries[v];
        // Float values ignore the node mask and are on in each layer.
        bool on = all || value.type == kValueFloat;
        for (uint32_t p = 0; !on && p < maskList->entries.count; ++p)
        {
            const NodeMaskEntry& pair = maskList->entries[p];
            // Id 0, the root's path hash, is on as soon as some entry has a positive weight. With
            // path A at 1 and path B at 0, values of A and of the root are on and those of B are
            // off.
            on = pair.weight > 0.0f && (value.id == 0 || pair.pathId == value.id);
        }
        RelativeArray<uint8_t>* bytes = nullptr;
        switch (value.type)
        {
        case kValueFloat: bytes = &mask.floats; break;
        case kValueInteger: bytes = &mask.integers; break;
        case kValuePosition: bytes = &mask.positions; break;
        case kValueQuaternion: bytes = &mask.quaternions; break;
        case kValueScale: bytes = &mask.scales; break;
        default: break;
        }
        if (bytes && value.index < bytes->count)
            (*bytes)[value.index] = on ? 1 : 0;
    }
}

ClipBindingStatistics GetClipBindingStatistics(const ClipAsset& clip)
{
    ClipBindingStatistics statistics{};
    // Set before the early return, so a clip without data still reports its size.
    statistics.counts[0] = clip.GetClipDataSize();
    const ClipData* data = clip.GetClipData();
    if (!data)
        return statistics;
    // counts[8] sums the curve values: a position, a rotation and a plain float give 3 + 4 + 1 =
    // 8. A transform key with an unknown attribute adds to no count here.
    for (const BindingKey& key : clip.bindingConstants.genericBindings)
    {
        if (key.classId == kBindingTransformClassId)
        {
            switch (key.attribute)
            {
            case kTransformPosition: ++statistics.counts[1], statistics.counts[8] += 3; break;
            case kTransformRotation: ++statistics.counts[2], statistics.counts[8] += 4; break;
            case kTransformEuler: ++statistics.counts[3], statistics.counts[8] += 3; break;
            case kTransformScale: ++statistics.counts[4], statistics.counts[8] += 3; break;
            default: break;
            }
            continue;
        }
        statistics.counts[8] += 1;
        if (IsBodyChannelKey(key))
            ++statistics.counts[5];
        else if (key.isObjectCurve)
            ++statistics.counts[7];
        else
            ++statistics.counts[6];
    }
    // Without curves the last three counts stay zero.
    if (const CurveData* curves = data->curves.Get())
    {
        statistics.counts[9] = int32_t(curves->constants.count);
        statistics.counts[10] = int32_t(curves->dense.curveCount);
        statistics.counts[11] = int32_t(curves->stream.curveCount);
    }
    return statistics;
}
