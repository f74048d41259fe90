/*
 * Turns a curve's key (path, class id, attribute) into a target that a float can be written
 * through, and does the write. CurveBindingSet keeps each distinct key once and numbers them
 * densely. BindCurve finds the object below the root, then ResolveCurveAttribute yields an address
 * and a kind word: a fixed transform or entity kind, a packed material word, or a field found
 * through the shared AttributeLayoutCache. Keys of other classes go to the property binding
 * registry instead. SetBoundFloat later reads the kind word back to choose between the registry's
 * writer and a material setter.
 */
#include "animation/player/ClipCurveBinding.h"

#include "animation/pose/StoredAnimationNames.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace
{
// Hash values 0 and 1 mark buckets, so no key may carry them; HashCurveBindingKey raises both to
// 2. The empty mark has to stay 0 because Resize produces empty buckets by zeroing the memory.
constexpr uint32_t kEmptyHash = 0;
constexpr uint32_t kDeletedHash = 1;
// Init turns this into 1024 * 2 / 1 = 2048 buckets, a power of two as the probing mask needs. The
// 1025th key is the first to make the table grow.
constexpr uint32_t kInitialKeys = 1024;
// Grown above half full, counting deleted buckets.
constexpr uint32_t kMaxLoadNumerator = 1;
constexpr uint32_t kMaxLoadDenominator = 2;
// A byte field with this flag is a boolean.
constexpr uint32_t kBooleanByteFlag = 0x100;
// The stored type names of the field kinds 8 and 9.
inline constexpr const char* kIntegerFieldTypeName = kSInt32TypeName;
inline constexpr const char* kReferenceFieldTypeName = kPPtrTypeName;

// Each byte shifts the value up by four bits. Once the top four bits fill, they are folded into
// bits 4 to 7 and cleared, so the result stays below 2^28. For "ab": 97, then 97 * 16 + 98 = 1650.
// Text must not be null.
uint32_t ElfHash(const char* text)
{
    uint32_t x = 0;
    for (const signed char* c = reinterpret_cast<const signed char*>(text); *c; ++c)
    {
        x = x * 16 + uint32_t(int32_t(*c));
        const uint32_t g = x & 0xF0000000u;
        x = x ^ (g >> 24) ^ g;
    }
    return x;
}

// The length test keeps an empty string from being read one byte before its start.
bool LastCharacterIs(const char* text, char c)
{
    const size_t length = std::strlen(text);
    return length != 0 && text[length - 1] == c;
}

// "[n]." prefix: the material index (saturating) and the rest; false for a
// malformed prefix.
bool SplitMaterialPrefix(const char* attribute, uint32_t& index, const char*& rest)
{
    // An attribute without a bracket belongs to material 0 and is passed on whole. "[2]._Color.g"
    // gives index 2 and the rest "_Color.g".
    index = 0;
    rest = attribute;
    if (attribute[0] != '[')
        return true;
    const char* dot = std::strchr(attribute, '.');
    if (!dot)
        return false;
    const char* c = attribute + 1;
    // The running value is 64 bits wide so that value * 10 + 9 cannot wrap before it is clamped.
    // "[4294967296]." becomes 4294967295, an index SetBoundFloat then refuses as beyond the
    // material count.
    uint64_t value = 0;
    for (; c < dot && *c >= '0' && *c <= '9'; ++c)
        value = std::min<uint64_t>(value * 10 + uint64_t(*c - '0'), std::numeric_limits<uint32_t>::max());
    // Refuses "[]." for having no digit and "[2x]." because the digits do not run up to the
    // closing bracket.
    if (c == attribute + 1 || *c != ']')
        return false;
    index = uint32_t(value);
    rest = dot + 1;
    return true;
}

// Splits the attribute into material index, property name and component. "[1]._Color.g" gives
// address 1 and a word packed from kind 11, the id of "_Color" and component 1. The outputs are
// written only on success.
bool ResolveMaterialAttribute(const char* attribute, uintptr_t& address, int32_t& kindWord)
{
    uint32_t index;
    const char* text;
    if (!SplitMaterialPrefix(attribute, index, text))
        return false;
    // Without a dot the whole text is a float property's name. With one, the first character after
    // the first dot selects kind and component.
    const char* dot = std::strchr(text, '.');
    int32_t kind = kBoundMaterialFloat;
    int32_t component = 0;
    std::string name;
    if (!dot)
        name = text;
    else
    {
        name.assign(text, size_t(dot - text));
        // Taken from the very end of the attribute, past a possible second dot:
        // "_MainTex.offset.x" ends in x and gets component 2, "_MainTex.offset.y" gets 3. Scale
        // uses components 0 and 1 in the same way.
        const bool endsInX = LastCharacterIs(attribute, 'x');
        switch (dot[1])
        {
        case 'a':
        case 'w': kind = kBoundMaterialVector, component = 3; break;
        case 'b':
        case 'z': kind = kBoundMaterialVector, component = 2; break;
        case 'g':
        case 'y': kind = kBoundMaterialVector, component = 1; break;
        case 'x': kind = kBoundMaterialVector, component = 0; break;
        case 'r':
            // Unlike the other letters, r counts only when nothing follows it.
            if (dot[2] != '\0')
                return false;
            kind = kBoundMaterialVector, component = 0;
            break;
        case 'o': kind = kBoundMaterialScaleOffset, component = endsInX ? 2 : 3; break;
        case 's': kind = kBoundMaterialScaleOffset, component = endsInX ? 0 : 1; break;
        default: return false;
        }
    }
    const int32_t id = GetShaderPropertyId(name.c_str());
    // The packed word has 24 bits for the id: a larger one (the built-in
    // values) would turn into another property's id.
    if (id < 0 || uint32_t(id) > kPackedIdMask)
        return false;
    kindWord = PackMaterialKind(kind, id, component);
    // For materials the address is an index, not a pointer. SetBoundFloat fetches the material
    // from the renderer at each write, so no material pointer is held here.
    address = uintptr_t(index);
    return true;
}
} // namespace

// Only words whose low four bits are 10 to 12 are unpacked; others come back unchanged. Kind 11
// with id 5 and component 2 packs to 0x2000005B, whose low bits give 11 again.
int32_t BaseKindOf(int32_t word)
{
    const int32_t low = KindOfPacked(word);
    return low >= kBoundMaterialFloat && low <= kBoundMaterialScaleOffset ? low : word;
}

// Class id and script are left out of the hash, so keys differing only in those share a probe
// sequence and are told apart by CurveBindingKeysEqual.
uint32_t HashCurveBindingKey(const char* path, const char* attribute)
{
    const uint32_t hash = ElfHash(path) ^ ElfHash(attribute) ^ 4u;
    return hash < 2 ? 2 : hash;
}

// The integer and pointer tests come first, so the strings are compared only for likely matches.
// Paths and attributes compare by content: two callers' separate copies of the same text make
// equal keys.
bool CurveBindingKeysEqual(const CurveBindingKey& a, const CurveBindingKey& b)
{
    return a.hash == b.hash && a.classId == b.classId && a.script == b.script && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0;
}

// ---- the key set ----------------------------------------------------------------------------------

void CurveBindingSet::Init()
{
    // Dropping the old table first leaves the bucket count at 0, so Resize has no keys to move. If
    // the allocation fails the set stays empty and without a table, which Insert checks for.
    Free();
    Resize(kInitialKeys * kMaxLoadDenominator / kMaxLoadNumerator);
}

void CurveBindingSet::Free()
{
    if (m_Buckets)
        FreeTagged(m_Buckets, kCurveBindingCategory);
    m_Buckets = nullptr;
    m_BucketCount = m_Live = m_Deleted = 0;
}

// The new table is allocated before any member changes, so a failure leaves the old keys usable.
// The count must be a power of two, since both the mask and the shift depend on it.
bool CurveBindingSet::Resize(uint32_t bucketCount)
{
    auto* buckets = static_cast<CurveBindingKey*>(AllocateTagged(
        uint32_t(bucketCount * sizeof(CurveBindingKey)), kCurveBindingCategory, 16, __FILE__, __LINE__));
    if (!buckets)
        return false;
    // Only the hash of an empty bucket is ever read (kEmptyHash is 0).
    std::memset(static_cast<void*>(buckets), 0, size_t(bucketCount) * sizeof(CurveBindingKey));
    CurveBindingKey* old = m_Buckets;
    const uint32_t oldCount = m_BucketCount;
    m_Buckets = buckets;
    m_BucketCount = bucketCount;
    // For 2048 buckets countl_zero gives 20, so the shift is 21 and the top 11 bits of the mixed
    // hash pick a bucket from 0 to 2047.
    m_Shift = uint32_t(std::countl_zero(bucketCount)) + 1;
    m_Deleted = 0;
    // The moved keys are distinct and the new table holds no deleted bucket:
    // each goes into the first empty bucket of its probe sequence.
    const uint32_t mask = bucketCount - 1;
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        if (old[i].hash <= kDeletedHash)
            continue;
        uint32_t bucket = HomeBucket(old[i].hash);
        for (uint32_t step = 1; m_Buckets[bucket].hash != kEmptyHash; ++step)
            bucket = (bucket + step) & mask;
        // The whole key is copied, so its bindingIndex survives growth. Its address does not:
        // pointers returned earlier by Insert or Find are dangling after a resize.
        m_Buckets[bucket] = old[i];
    }
    if (old)
        FreeTagged(old, kCurveBindingCategory);
    return true;
}

// The bucket holding the key, else the first free one on its probe sequence.
uint32_t CurveBindingSet::FindBucket(const CurveBindingKey& key, bool& found) const
{
    const uint32_t mask = m_BucketCount - 1;
    uint32_t bucket = HomeBucket(key.hash);
    uint32_t firstDeleted = UINT32_MAX;
    // Steps of 1, 2, 3 and so on reach every bucket of a power-of-two table. The loop ends only on
    // a match or an empty bucket, and the half-full limit in Insert keeps empty ones available.
    for (uint32_t step = 1;; ++step)
    {
        const CurveBindingKey& at = m_Buckets[bucket];
        if (at.hash == kEmptyHash)
        {
            found = false;
            return firstDeleted != UINT32_MAX ? firstDeleted : bucket;
        }
        if (at.hash == kDeletedHash)
        {
            // The search goes on past a deleted bucket because the key may lie further along. Only
            // the first one is remembered, as the place for an insertion.
            if (firstDeleted == UINT32_MAX)
                firstDeleted = bucket;
        }
        else if (CurveBindingKeysEqual(at, key))
        {
            found = true;
            return bucket;
        }
        bucket = (bucket + step) & mask;
    }
}

const CurveBindingKey* CurveBindingSet::Insert(const CurveBindingKey& key)
{
    if (!m_Buckets)
        Init();
    if (!m_Buckets)
        return nullptr;
    // The check runs before the lookup, so inserting a key that is already present can also grow
    // the table. At 2048 buckets with 1024 keys, 1025 * 2 = 2050 exceeds 2048 and the table
    // doubles.
    if ((m_Live + m_Deleted + 1) * kMaxLoadDenominator > m_BucketCount * kMaxLoadNumerator &&
        !Resize(m_BucketCount * 2))
        return nullptr;
    bool found;
    const uint32_t bucket = FindBucket(key, found);
    if (found)
        return m_Buckets + bucket;
    if (m_Buckets[bucket].hash == kDeletedHash)
        --m_Deleted;
    m_Buckets[bucket] = key;
    // The live count before the increment becomes the index, so keys are numbered 0, 1, 2 in order
    // of first insertion.
    m_Buckets[bucket].bindingIndex = int32_t(m_Live++);
    return m_Buckets + bucket;
}

const CurveBindingKey* CurveBindingSet::Find(const CurveBindingKey& key) const
{
    if (!m_Buckets)
        return nullptr;
    bool found;
    const uint32_t bucket = FindBucket(key, found);
    return found ? m_Buckets + bucket : nullptr;
}

// ---- layouts ------------------------------------------------------------------------------------------

AttributeLayoutCache& GetAttributeLayoutCache()
{
    // One cache for the whole process, built on first call. ClipPlayerClassCleanup empties it.
    static AttributeLayoutCache cache(kCurveBindingCategory);
    return cache;
}

int32_t FieldKindOfLayoutNode(const char* typeName, uint32_t metaFlags)
{
    if (!typeName)
        return kBoundUnbound;
    if (std::strcmp(typeName, kFloatTypeName) == 0)
        return kBoundFloatField;
    if (std::strcmp(typeName, kBoolTypeName) == 0)
        return kBoundBooleanField;
    // A byte field counts as a boolean only with the flag; without it the field may hold a number
    // and stays unbound.
    if (std::strcmp(typeName, kUInt8TypeName) == 0 && (metaFlags & kBooleanByteFlag))
        return kBoundBooleanField;
    if (std::strcmp(typeName, kIntegerFieldTypeName) == 0)
        return kBoundIntegerField;
    if (std::strcmp(typeName, kReferenceFieldTypeName) == 0)
        return kBoundReferenceField;
    return kBoundUnbound;
}

LayoutTree* AttributeLayoutCache::Build(SceneObject& object)
{
    void* memory = AllocateTagged(uint32_t(sizeof(LayoutTree)), m_Category, alignof(LayoutTree), __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    // Placement new into tagged memory: whoever drops the tree has to run its destructor and then
    // call FreeTagged with the same category, as FindField and Clear do.
    LayoutTree* tree = new (memory) LayoutTree(m_Category);
    // The object's own layout pass, which also locates a script component's
    // script fields inside its managed instance.
    BuildObjectLayoutTree(object, *tree, 0);
    return tree;
}

bool AttributeLayoutCache::FindField(SceneObject& object, const char* attribute, uintptr_t& address,
                                     int32_t& kind)
{
    const TypeInfo* type = object.GetTypeInfo();
    const int32_t classId = type ? type->persistentClassId : -1;
    // Class id 114 covers script components in general, whose fields differ from object to object,
    // so a layout kept under that id would give wrong offsets for the next one.
    const bool keep = classId != kCurveScriptClassId;
    LayoutTree* tree = nullptr;
    if (keep)
    {
        auto found = m_Layouts.find(classId);
        if (found != m_Layouts.end())
            tree = found->second;
    }
    if (!tree)
    {
        tree = Build(object);
        if (!tree)
            return false;
        if (keep)
            m_Layouts.emplace(classId, tree);
    }
    bool result = false;
    const LayoutTreeIterator field = LayoutTree::FindByPath(LayoutTreeIterator(tree, 0), attribute);
    if (field)
    {
        const int32_t offset = field.ByteOffset();
        kind = FieldKindOfLayoutNode(field.TypeName(), field.GetNode().metaFlags);
        // Kinds 8 and 9 have no writer of their own: such a field stays unbound.
        if (offset != -1 && (kind == kBoundFloatField || kind == kBoundBooleanField))
        {
            // The test for -1 above has to come first: as an unsigned value -1 has every bit set
            // and would pass for an offset in the second range.
            const uint32_t bits = uint32_t(offset);
            if (bits & kLayoutSecondRangeBit)
            {
                ScriptObject* wrapper = object.GetScriptObject();
                if (wrapper)
                {
                    // With the range bit set, the remaining bits are an offset into the script
                    // wrapper rather than into the component. Without a wrapper the field stays
                    // unbound.
                    address = reinterpret_cast<uintptr_t>(wrapper) + (bits & ~kLayoutSecondRangeBit);
                    result = true;
                }
            }
            else
            {
                address = reinterpret_cast<uintptr_t>(&object) + bits;
                result = true;
            }
        }
    }
    // A script component's tree lives for this call only. The address found points into the object
    // or its wrapper, so it outlasts the tree.
    if (!keep)
    {
        tree->~LayoutTree();
        FreeTagged(tree, m_Category);
    }
    return result;
}

void AttributeLayoutCache::Clear()
{
    for (auto& [id, tree] : m_Layouts)
    {
        tree->~LayoutTree();
        FreeTagged(tree, m_Category);
    }
    m_Layouts.clear();
}

// ---- resolution -------------------------------------------------------------------------------------

bool ResolveCurveAttribute(AttributeLayoutCache& cache, int32_t classId, SceneObject& object,
                           const char* attribute, uintptr_t& address, int32_t& kind)
{
    if (!attribute)
        return false;
    // The four named properties get the object itself as address, and the kind alone tells which
    // is meant. Another attribute of a transform falls through to the layout search at the end,
    // whereas a material attribute never does.
    if (classId == kCurveTransformClassId)
    {
        struct Named
        {
            const char* name;
            int32_t kind;
        };
        static constexpr Named kTransformAttributes[] = {
            {kCurvePositionAttribute, kBoundTransformPosition},
            {kCurveScaleAttribute, kBoundTransformScale},
            {kCurveRotationAttribute, kBoundTransformRotation},
            {kCurveEulerAttribute, kBoundTransformEuler},
        };
        for (const Named& named : kTransformAttributes)
            if (std::strcmp(attribute, named.name) == 0)
            {
                address = reinterpret_cast<uintptr_t>(&object);
                kind = named.kind;
                return true;
            }
    }
    else if (classId == kCurveMaterialClassId)
        return ResolveMaterialAttribute(attribute, address, kind);
    else if (classId == kCurveEntityClassId &&
             std::strcmp(attribute, BindingConstants::kEntityActiveAttributeName) == 0)
    {
        address = reinterpret_cast<uintptr_t>(&object);
        kind = kBoundEntityActiveState;
        return true;
    }
    return cache.FindField(object, attribute, address, kind);
}

SceneObject* FindCurveKeyObject(Transform& root, const CurveBindingKey& key, Transform** transformOut)
{
    // An empty path names the root itself.
    Transform* transform = key.path[0] == '\0' ? &root : root.FindByPath(key.path);
    // Handed out before the null test, so BindCurve can tell a missing transform from a transform
    // that lacks the wanted component.
    if (transformOut)
        *transformOut = transform;
    if (!transform)
        return nullptr;
    switch (key.classId)
    {
    case kCurveEntityClassId: return transform->GetEntity();
    case kCurveTransformClassId: return transform;
    case kCurveMaterialClassId:
    {
        // For the material class id the bound object is the entity's renderer, not a material.
        Entity* entity = transform->GetEntity();
        const TypeInfo* rendererType = FindTypeById(kRendererClassId);
        return entity && rendererType ? entity->GetComponent(rendererType) : nullptr;
    }
    // For other classes the transform only stands in as a result. BindCurve sends such keys to
    // BindCustomCurve and ignores the object returned here.
    default: return transform;
    }
}

bool BindCustomCurve(const CurveBindingKey& key, Transform& transform, BoundCurveTarget& out)
{
    PropertyBindingRegistry* registry = GetPropertyBindingRegistry();
    if (!registry)
        return false;
    BindingKey bindingKey;
    registry->MakeKey(key.path, key.classId, key.script ? key.script->GetInstanceId() : 0, key.attribute, false,
                      bindingKey);
    BoundValue value;
    // A result of -1 means the registry could not bind the key. The caller's target is then left
    // as it was.
    if (registry->Bind(bindingKey, transform, value) == -1)
        return false;
    out.address = value.key;
    out.kind = value.kind;
    out.handler = value.hook;
    out.target = value.target;
    out.targetId = value.target ? value.target->GetInstanceId() : 0;
    return true;
}

bool BindCurve(AttributeLayoutCache& cache, const CurveBindingKey& key, Transform& root, BoundCurveTarget& out)
{
    Transform* transform = nullptr;
    SceneObject* object = FindCurveKeyObject(root, key, &transform);
    if (!transform)
        return false;
    // This branch comes before the null test on object because the registry needs only the
    // transform and finds the real target itself.
    if (key.classId != kCurveEntityClassId && key.classId != kCurveTransformClassId &&
        key.classId != kCurveMaterialClassId)
        return BindCustomCurve(key, *transform, out);
    if (!object)
        return false;
    uintptr_t address = 0;
    int32_t kind = kBoundUnbound;
    if (!ResolveCurveAttribute(cache, key.classId, *object, key.attribute, address, kind))
        return false;
    // Written only once everything has resolved. stateMask is not touched here, so the player's
    // own bookkeeping stays as it was.
    out.address = address;
    out.kind = kind;
    out.handler = nullptr;
    out.target = object;
    out.targetId = object->GetInstanceId();
    return true;
}

// ---- writers ----------------------------------------------------------------------------------------------

bool SetBoundFloat(const BoundCurveTarget& target, float value)
{
    const int32_t base = BaseKindOf(target.kind);
    // A target with a handler goes to the registry's writer whatever its kind word looks like,
    // since the low bits of such a word could resemble a material kind.
    if (base < kBoundMaterialFloat || target.handler)
    {
        BoundValue bound;
        bound.key = target.address;
        bound.kind = target.kind;
        bound.hook = target.handler;
        bound.target = target.target;
        return SetBoundValue(bound, value);
    }
    auto* renderer = static_cast<Renderer*>(target.target);
    // Checked at every write because the renderer's material count can change after binding.
    if (!renderer || target.address >= uintptr_t(uint32_t(renderer->GetMaterialCount())))
        return false;
    Material* material = renderer->GetUniqueMaterial(int32_t(target.address), true);
    if (!material)
        return false;
    const int32_t id = PropertyIdOfPacked(target.kind);
    const int32_t component = ComponentOfPacked(target.kind);
    switch (base)
    {
    case kBoundMaterialFloat: material->SetFloat(id, value); break;
    case kBoundMaterialVector: material->SetVectorComponent(id, component, value); break;
    default: material->SetTextureScaleOffsetComponent(id, component, value); break;
    }
    return true;
}

void NotifyBoundObject(const BoundCurveTarget& target)
{
    // Only the two kinds written straight into an object's fields need this; transform, entity and
    // material kinds are skipped.
    if (target.kind == kBoundFloatField || target.kind == kBoundBooleanField)
        WakeForAnimatedChange(target.target);
}
