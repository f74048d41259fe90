#pragma once

#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/clips/ClipConstants.h"
#include "core/memory/Allocation.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>
#include <map>

class LayoutTree;
class SceneObject;
class Transform;

// Binding of a clip player's curves to what they animate: one key per animated
// property, resolved below the player's transform into a bound target.

constexpr MemoryCategory kCurveBindingCategory = MemoryCategory(25);

// The attribute names of the transform properties a key names: the clip's
// first name of each.
inline constexpr const char* kCurveRotationAttribute = kClipRotationNames[0];
inline constexpr const char* kCurveEulerAttribute = kClipEulerNames[0];
inline constexpr const char* kCurvePositionAttribute = kClipPositionNames[0];
inline constexpr const char* kCurveScaleAttribute = kClipScaleNames[0];

// Class ids a key treats by itself.
constexpr int32_t kCurveEntityClassId = 1;
constexpr int32_t kCurveTransformClassId = 4;
constexpr int32_t kCurveMaterialClassId = 21;
constexpr int32_t kCurveScriptClassId = 114;

enum BoundValueKind : int32_t
{
    kBoundUnbound = 0,
    kBoundTransformPosition = 1,
    kBoundTransformRotation = 2,
    kBoundTransformScale = 3,
    kBoundTransformEuler = 4,
    kBoundFloatField = 5,
    kBoundBooleanField = 6,
    kBoundEntityActiveState = 7,
    kBoundIntegerField = 8,
    kBoundReferenceField = 9,
    kBoundMaterialFloat = 10,
    kBoundMaterialVector = 11,
    kBoundMaterialScaleOffset = 12,
};

// Material kinds pack the kind (bits 0..3), the property-name id (4..27) and
// the component (28..31) into one word.
constexpr uint32_t kPackedKindMask = 0xF;
constexpr uint32_t kPackedIdShift = 4;
constexpr uint32_t kPackedIdMask = 0xFFFFFF;
constexpr uint32_t kPackedComponentShift = 28;
constexpr int32_t PackMaterialKind(int32_t kind, int32_t propertyId, int32_t component)
{
    return int32_t(uint32_t(kind) | (uint32_t(propertyId) << kPackedIdShift) |
                   (uint32_t(component) << kPackedComponentShift));
}
constexpr int32_t KindOfPacked(int32_t word)
{
    return int32_t(uint32_t(word) & kPackedKindMask);
}
constexpr int32_t PropertyIdOfPacked(int32_t word)
{
    return int32_t((uint32_t(word) >> kPackedIdShift) & kPackedIdMask);
}
constexpr int32_t ComponentOfPacked(int32_t word)
{
    return int32_t(uint32_t(word) >> kPackedComponentShift);
}
// The plain kind of a target's kind word (the material kinds unpacked).
int32_t BaseKindOf(int32_t word);

struct CurveBindingKey
{
    const char* path;
    int32_t classId;
    const char* attribute;
    // The script class object of a script component's property, else null.
    SceneObject* script;
    uint32_t hash;
    int32_t bindingIndex;
};

// ELF hashes of path and attribute (bytes sign-extended), xor-ed with 4; never 0 or 1.
uint32_t HashCurveBindingKey(const char* path, const char* attribute);
bool CurveBindingKeysEqual(const CurveBindingKey& a, const CurveBindingKey& b);

// An open-addressed set of keys (power-of-two buckets, triangular probing).
// The strings stay the callers': the set holds their pointers.
class CurveBindingSet
{
public:
    CurveBindingSet() = default;
    ~CurveBindingSet() { Free(); }
    CurveBindingSet(const CurveBindingSet&) = delete;
    CurveBindingSet& operator=(const CurveBindingSet&) = delete;

    // Room for 1024 keys.
    void Init();
    // A present key keeps its entry and index; a new one gets the live count
    // before it. Null only when no memory is left.
    const CurveBindingKey* Insert(const CurveBindingKey& key);
    const CurveBindingKey* Find(const CurveBindingKey& key) const;
    uint32_t size() const { return m_Live; }
    uint32_t GetBucketCount() const { return m_BucketCount; }
    void Free();

    // Every live key, in bucket order.
    template <class F> void ForEach(F&& f) const
    {
        for (uint32_t i = 0; i < m_BucketCount; ++i)
            if (m_Buckets[i].hash > 1)
                f(m_Buckets[i]);
    }

private:
    bool Resize(uint32_t bucketCount);
    // The ELF hash keeps a character's low bits in its own four-bit field, so
    // paths that differ in their last digits differ only in a few low fields:
    // masking them directly piles such keys into runs. The multiply spreads
    // every bit of the hash over the bucket index's bits.
    uint32_t HomeBucket(uint32_t hash) const { return (hash * 0x9E3779B1u) >> m_Shift; }
    uint32_t FindBucket(const CurveBindingKey& key, bool& found) const;

    CurveBindingKey* m_Buckets = nullptr;
    uint32_t m_BucketCount = 0;
    // 32 - log2(bucket count): the top bits of the mixed hash index the buckets.
    uint32_t m_Shift = 32;
    uint32_t m_Live = 0;
    uint32_t m_Deleted = 0;
};

// One entry of the player's bound-target table.
struct BoundCurveTarget
{
    // The value's address; the material index for the material kinds.
    uintptr_t address = 0;
    int32_t kind = kBoundUnbound;
    BindingHandler* handler = nullptr;
    SceneObject* target = nullptr;
    InstanceId targetId = 0;
    // Bit l: entry l of the player's active-state cache has a curve for the target.
    uint32_t stateMask = 0;
};

// Layouts of classes by persistent class id, built from a live object on first
// use (script components' layouts are per object and never kept).
class AttributeLayoutCache
{
public:
    explicit AttributeLayoutCache(MemoryCategory category) : m_Category(category) {}
    ~AttributeLayoutCache() { Clear(); }
    AttributeLayoutCache(const AttributeLayoutCache&) = delete;
    AttributeLayoutCache& operator=(const AttributeLayoutCache&) = delete;

    // The field at the dotted path: address and kind (5 float, 6 boolean);
    // false when missing or of a kind nothing here writes.
    bool FindField(SceneObject& object, const char* attribute, uintptr_t& address, int32_t& kind);
    void Clear();
    uint32_t size() const { return uint32_t(m_Layouts.size()); }

private:
    LayoutTree* Build(SceneObject& object);

    MemoryCategory m_Category;
    std::map<int32_t, LayoutTree*> m_Layouts;
};
AttributeLayoutCache& GetAttributeLayoutCache();

// The kind of a field by its stored type name: 5 float, 6 boolean (and a byte
// marked boolean by flag 0x100), 8 and 9 the two kinds without a writer, else 0.
int32_t FieldKindOfLayoutNode(const char* typeName, uint32_t metaFlags);

// Resolves the attribute on the object (a transform, an entity or a renderer
// by class id 4, 1 or 21): address and kind word. False leaves it unbound.
bool ResolveCurveAttribute(AttributeLayoutCache& cache, int32_t classId, SceneObject& object,
                           const char* attribute, uintptr_t& address, int32_t& kind);
// The object a key names below root: the transform, its entity or its
// renderer (class ids 4, 1, 21), null when none.
SceneObject* FindCurveKeyObject(Transform& root, const CurveBindingKey& key, Transform** transformOut);
// A key of another class through the property binding registry.
bool BindCustomCurve(const CurveBindingKey& key, Transform& transform, BoundCurveTarget& out);
// The one-key form: the object below root and its attribute into out.
bool BindCurve(AttributeLayoutCache& cache, const CurveBindingKey& key, Transform& root, BoundCurveTarget& out);

// Writes one float into the target; true when something changed (fields) or was written (materials).
bool SetBoundFloat(const BoundCurveTarget& target, float value);
// After a write into a float or boolean field: the object is told (wake mode 16).
void NotifyBoundObject(const BoundCurveTarget& target);
