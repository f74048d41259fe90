#include "animation/binding/BoundOutputs.h"

#include "animation/binding/BindingConstants.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/ValueArray.h"
#include "core/hash/Crc32.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/serialize/BlobAllocator.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(68);

uint32_t ValueCountOfKind(uint32_t kind)
{
    return kind == kTransformRotation ? 4 : 3;
}

// The transform's current value of a transform key, in the layout of the
// key's curve values.
void ReadTransformValue(uint32_t kind, const Transform& transform, float* out)
{
    switch (kind)
    {
    case kTransformPosition:
    {
        const Vector3 p = transform.GetLocalPosition();
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
        break;
    }
    case kTransformRotation:
    {
        const Quaternion q = transform.GetLocalRotation();
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        break;
    }
    case kTransformScale:
    {
        const Vector3 s = transform.GetLocalScale();
        out[0] = s.x, out[1] = s.y, out[2] = s.z;
        break;
    }
    default:
    {
        const Vector3 e = QuaternionToEuler(transform.GetLocalRotation(), kRotationZXY);
        out[0] = e.x * kEulerAngleUnit, out[1] = e.y * kEulerAngleUnit, out[2] = e.z * kEulerAngleUnit;
        break;
    }
    }
}

int32_t FindPath(const DynamicArray<TransformPathEntry>& paths, uint32_t hash)
{
    for (uint32_t i = 0; i < paths.size(); ++i)
    {
        if (paths[i].pathHash == hash)
            return int32_t(i);
    }
    return -1;
}

// The varying keys, then the constant keys up to the last one whose value
// differs from the scene's.
uint32_t CountNeededTransformBindings(const ClipBindingSet& set, const DynamicArray<TransformPathEntry>& paths,
                                      const std::vector<int32_t>& entryOfKey)
{
    uint32_t needed = set.varyingTransformCount;
    uint32_t cursor = 0;
    for (uint32_t k = set.varyingTransformCount; k < set.transformBindingCount; ++k)
    {
        const uint32_t kind = set.transformBindings[k].attribute;
        const uint32_t count = ValueCountOfKind(kind);
        const float* constant = set.defaultValues + cursor;
        cursor += count;
        if (entryOfKey[k] < 0 || cursor > set.defaultValueCount)
            continue;
        float current[4] = {};
        ReadTransformValue(kind, *paths[uint32_t(entryOfKey[k])].transform, current);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (std::fabs(current[i] - constant[i]) > kConstantDropTolerance)
            {
                needed = k + 1;
                break;
            }
        }
    }
    return needed;
}

template <class T> T* Place(char*& cursor, uint32_t count)
{
    cursor += (alignof(T) - reinterpret_cast<uintptr_t>(cursor) % alignof(T)) % alignof(T);
    T* placed = reinterpret_cast<T*>(cursor);
    cursor += count * sizeof(T);
    return placed;
}

// Each distinct target of the outputs once.
std::vector<SceneObject*> Targets(const BoundOutputSet& outputs)
{
    std::vector<SceneObject*> targets;
    for (uint32_t i = 0; i < outputs.transformOutputCount; ++i)
        targets.push_back(outputs.transformOutputs[i].target);
    for (uint32_t i = 0; i < outputs.floatOutputCount; ++i)
        targets.push_back(outputs.floatOutputs[i].target);
    for (uint32_t i = 0; i < outputs.objectOutputCount; ++i)
        targets.push_back(outputs.objectOutputs[i].target);
    targets.erase(std::remove(targets.begin(), targets.end(), nullptr), targets.end());
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

void ForgetDestroyedTarget(void* userData, SceneObject* object, int32_t eventCode)
{
    if (eventCode != kObjectDestroyedEvent)
        return;
    auto* outputs = static_cast<BoundOutputSet*>(userData);
    for (uint32_t i = 0; i < outputs->transformOutputCount; ++i)
    {
        // The kind stays: the writers' per-kind counters still pass the output.
        if (outputs->transformOutputs[i].target == object)
            outputs->transformOutputs[i].target = nullptr;
    }
    for (BoundValue* list : {outputs->floatOutputs, outputs->objectOutputs})
    {
        const uint32_t count = list == outputs->floatOutputs ? outputs->floatOutputCount : outputs->objectOutputCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (list[i].target == object)
                list[i] = BoundValue();
        }
    }
}

Quaternion QuaternionOf(const Float4& v)
{
    return Quaternion(v.x, v.y, v.z, v.w);
}
} // namespace

void CollectTransformPaths(Transform& transform, uint32_t crc, DynamicArray<TransformPathEntry>& out)
{
    out.PushBack({Crc32Complement(crc), &transform, -1});
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform* child = transform.GetChildTransform(i);
        if (!child)
            continue;
        uint32_t childCrc = crc;
        if (childCrc != 0xFFFFFFFFu)
            childCrc = Crc32Update(childCrc, "/", 1);
        const Entity* entity = child->GetEntity();
        const char* name = entity ? entity->GetName() : "";
        childCrc = Crc32Update(childCrc, name, std::strlen(name));
        CollectTransformPaths(*child, childCrc, out);
    }
}

BoundOutputSet* CreateBoundOutputs(const ClipBindingSet& set, Transform& root, const ControllerDef* controller,
                                   bool dropConstants, BlobAllocator& allocator)
{
    // 1, 2: the transforms below the root, and each transform key's.
    DynamicArray<TransformPathEntry> paths(kTemporaryCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths);
    std::vector<int32_t> entryOfKey(set.transformBindingCount);
    for (uint32_t k = 0; k < set.transformBindingCount; ++k)
        entryOfKey[k] = FindPath(paths, set.transformBindings[k].pathHash);

    // 3: the kept transform keys.
    const uint32_t kept = dropConstants ? CountNeededTransformBindings(set, paths, entryOfKey) : set.transformBindingCount;

    // 4: one block, its sizes from the records themselves.
    const uint32_t bytes = uint32_t(sizeof(BoundOutputSet) + alignof(TransformOutput) + kept * sizeof(TransformOutput) +
                                    alignof(BoundValue) +
                                    (set.floatKeyCount + set.integerKeyCount) * sizeof(BoundValue));
    void* block = allocator.Allocate(bytes, 64);
    if (!block)
        return nullptr;
    std::memset(block, 0, bytes);
    char* cursor = static_cast<char*>(block);
    BoundOutputSet* outputs = new (Place<BoundOutputSet>(cursor, 1)) BoundOutputSet();
    outputs->transformOutputCount = kept;
    outputs->transformOutputs = Place<TransformOutput>(cursor, kept);
    outputs->floatOutputCount = set.floatKeyCount;
    outputs->floatOutputs = Place<BoundValue>(cursor, set.floatKeyCount);
    outputs->objectOutputCount = set.integerKeyCount;
    outputs->objectOutputs = Place<BoundValue>(cursor, set.integerKeyCount);
    outputs->allConstantsDropped = dropConstants && kept == set.varyingTransformCount ? 1 : 0;
    outputs->rootPositionOutput = outputs->rootRotationOutput = outputs->rootScaleOutput = -1;

    // 5: transform outputs and the root's indices.
    int32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < kept; ++k)
    {
        const uint32_t kind = set.transformBindings[k].attribute;
        Transform* target = entryOfKey[k] >= 0 ? paths[uint32_t(entryOfKey[k])].transform : nullptr;
        new (&outputs->transformOutputs[k]) TransformOutput{kind, target};
        if (target)
            outputs->changeMask |= kind == kTransformScale ? 0xBu : 3u;
        int32_t& counter = kind == kTransformPosition ? positions : kind == kTransformScale ? scales : rotations;
        if (target == &root)
        {
            int32_t& rootIndex = kind == kTransformPosition ? outputs->rootPositionOutput
                                 : kind == kTransformScale  ? outputs->rootScaleOutput
                                                            : outputs->rootRotationOutput;
            rootIndex = counter;
        }
        ++counter;
    }

    // 6: fields and object references through the registry.
    PropertyBindingRegistry* registry = GetPropertyBindingRegistry();
    for (uint32_t f = 0; f < set.floatKeyCount; ++f)
    {
        BoundValue& out = *new (&outputs->floatOutputs[f]) BoundValue();
        const int32_t entry = FindPath(paths, set.floatKeys[f].pathHash);
        if (registry && entry >= 0 && registry->Bind(set.floatKeys[f], *paths[uint32_t(entry)].transform, out) == -1)
            out = BoundValue();
    }
    for (uint32_t o = 0; o < set.integerKeyCount; ++o)
    {
        BoundValue& out = *new (&outputs->objectOutputs[o]) BoundValue();
        const int32_t entry = FindPath(paths, set.integerKeys[o].pathHash);
        if (registry && entry >= 0 &&
            registry->BindObjectReference(set.integerKeys[o], *paths[uint32_t(entry)].transform, out) == -1)
            out = BoundValue();
    }

    // 7: the defaults, sized to the kept values (the dropped transforms come last).
    outputs->defaults.controller = controller;
    outputs->defaults.valueTable = set.valueTable;
    const ValueArraySchema* combined = set.valueTable ? set.valueTable->schema : nullptr;
    if (combined)
    {
        const uint32_t valueCount = combined->entries.count - (set.transformBindingCount - kept);
        outputs->defaults.schema = ValueArraySchema::Clone(*combined, valueCount, allocator);
        if (outputs->defaults.schema)
            outputs->defaults.values = CreateValueArray(*outputs->defaults.schema, allocator);
    }

    // 8: every distinct target is watched.
    for (SceneObject* target : Targets(*outputs))
        target->AddEventCallback(&ForgetDestroyedTarget, outputs);

    // 9: the scene's current values.
    if (ValueArray* values = outputs->defaults.values)
    {
        ReadTransformOutputs(*outputs, *values);
        for (uint32_t f = 0; f < outputs->floatOutputCount && f < values->floats.count; ++f)
        {
            if (outputs->floatOutputs[f].kind != 0)
                values->floats[f] = GetBoundValue(outputs->floatOutputs[f]);
        }
        for (uint32_t o = 0; o < outputs->objectOutputCount && o < values->integers.count; ++o)
        {
            if (outputs->objectOutputs[o].kind != 0)
                values->integers[o] = GetBoundObjectReference(outputs->objectOutputs[o]);
        }
    }
    return outputs;
}

void DestroyBoundOutputs(BoundOutputSet* outputs, BlobAllocator& allocator)
{
    if (!outputs)
        return;
    for (SceneObject* target : Targets(*outputs))
        target->RemoveEventCallback(&ForgetDestroyedTarget, outputs);
    FreeValueArray(outputs->defaults.values, allocator);
    FreeValueArraySchema(outputs->defaults.schema, allocator);
    outputs->~BoundOutputSet();
    allocator.Deallocate(outputs);
}

void ReadTransformOutputs(const BoundOutputSet& outputs, ValueArray& values)
{
    uint32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < outputs.transformOutputCount; ++k)
    {
        const TransformOutput& output = outputs.transformOutputs[k];
        const Transform* target = output.target;
        switch (output.kind)
        {
        case kTransformPosition:
            if (target && positions < values.positions.count)
            {
                const Vector3 p = target->GetLocalPosition();
                values.positions[positions] = Float4{p.x, p.y, p.z, 0.0f};
            }
            ++positions;
            break;
        case kTransformScale:
            if (target && scales < values.scales.count)
            {
                const Vector3 s = target->GetLocalScale();
                values.scales[scales] = Float4{s.x, s.y, s.z, 0.0f};
            }
            ++scales;
            break;
        case kTransformRotation:
        case kTransformEuler:
            if (target && rotations < values.quaternions.count)
            {
                const Quaternion q = target->GetLocalRotation();
                values.quaternions[rotations] = Float4{q.x, q.y, q.z, q.w};
            }
            ++rotations;
            break;
        default: break;
        }
    }
}

void WriteTransformOutputs(const BoundOutputSet& outputs, const ValueArray& values, const Transform* skipped)
{
    uint32_t positions = 0, rotations = 0, scales = 0;
    for (uint32_t k = 0; k < outputs.transformOutputCount; ++k)
    {
        const TransformOutput& output = outputs.transformOutputs[k];
        Transform* target = output.target != skipped ? output.target : nullptr;
        switch (output.kind)
        {
        case kTransformPosition:
            if (target && positions < values.positions.count)
            {
                const Float4& p = values.positions[positions];
                target->SetLocalPositionNoNotify(Vector3(p.x, p.y, p.z));
            }
            ++positions;
            break;
        case kTransformScale:
            if (target && scales < values.scales.count)
            {
                const Float4& s = values.scales[scales];
                target->SetLocalScaleNoNotify(Vector3(s.x, s.y, s.z));
            }
            ++scales;
            break;
        case kTransformRotation:
        case kTransformEuler:
            if (target && rotations < values.quaternions.count)
                target->SetLocalRotationNoNotify(QuaternionOf(values.quaternions[rotations]));
            ++rotations;
            break;
        default: break;
        }
    }
}

void ApplyRootOutputs(const BoundOutputSet& outputs, const ValueArray& values, Transform& root,
                      bool suppressPositionAndRotation)
{
    if (!suppressPositionAndRotation)
    {
        if (outputs.rootPositionOutput >= 0 && uint32_t(outputs.rootPositionOutput) < values.positions.count)
        {
            const Float4& p = values.positions[uint32_t(outputs.rootPositionOutput)];
            root.SetLocalPositionNoNotify(Vector3(p.x, p.y, p.z));
        }
        if (outputs.rootRotationOutput >= 0 && uint32_t(outputs.rootRotationOutput) < values.quaternions.count)
            root.SetLocalRotationNoNotify(QuaternionOf(values.quaternions[uint32_t(outputs.rootRotationOutput)]));
    }
    if (outputs.rootScaleOutput >= 0 && uint32_t(outputs.rootScaleOutput) < values.scales.count)
    {
        const Float4& s = values.scales[uint32_t(outputs.rootScaleOutput)];
        root.SetLocalScaleNoNotify(Vector3(s.x, s.y, s.z));
    }
    root.FlushPendingChanges();
}

bool HasRootOutputs(const BoundOutputSet& outputs, bool suppressPositionAndRotation)
{
    if (outputs.rootScaleOutput >= 0)
        return true;
    return !suppressPositionAndRotation && (outputs.rootPositionOutput >= 0 || outputs.rootRotationOutput >= 0);
}

void WriteFloatOutputs(const BoundOutputSet& outputs, const ValueArray& values)
{
    SceneObject* lastChanged = nullptr;
    for (uint32_t f = 0; f < outputs.floatOutputCount && f < values.floats.count; ++f)
    {
        const BoundValue& output = outputs.floatOutputs[f];
        if (output.kind == 0)
            continue;
        // Plain float fields, most of an animator's outputs, are stored here
        // directly; the other kinds take the general setter.
        bool changed;
        if (output.kind == kBoundFloat)
        {
            float* at = reinterpret_cast<float*>(output.key);
            changed = *at != values.floats[f];
            *at = values.floats[f];
        }
        else
            changed = SetBoundValue(output, values.floats[f]);
        if (changed && output.target != lastChanged)
        {
            WakeForAnimatedChange(lastChanged);
            lastChanged = output.target;
        }
    }
    WakeForAnimatedChange(lastChanged);
}

void WriteObjectReferenceOutputs(const BoundOutputSet& outputs, const ValueArray& values)
{
    SceneObject* lastChanged = nullptr;
    for (uint32_t o = 0; o < outputs.objectOutputCount && o < values.integers.count; ++o)
    {
        const BoundValue& output = outputs.objectOutputs[o];
        if (output.kind == 0)
            continue;
        if (SetBoundObjectReference(output, values.integers[o]) && output.target != lastChanged)
        {
            WakeForAnimatedChange(lastChanged);
            lastChanged = output.target;
        }
    }
    WakeForAnimatedChange(lastChanged);
}
