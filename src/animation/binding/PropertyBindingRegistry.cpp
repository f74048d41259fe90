/*
 * Turns binding keys into direct access to live values, and reads and writes them. MakeKey hashes
 * names into a key and lets registered handlers claim it; Bind and BindObjectReference then
 * resolve the key on one transform's entity, through a handler or through a hashed table of field
 * offsets. Such a table is built from the first instance met and reused for others of its class.
 * The result is a BoundValue holding an address or a hook, which the access functions at the end
 * use without further look-ups. One global registry owns the tables and exists between the start
 * and stop functions; script tables are also dropped through a callback on the script domain
 * reload list.
 */
#include "animation/binding/PropertyBindingRegistry.h"

#include "animation/binding/ScriptKeyClass.h"
#include "animation/pose/BodyChannelNames.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/managed/ScriptArrays.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr MemoryCategory kRegistryCategory = MemoryCategory(25);
constexpr MemoryCategory kRegistryArrayCategory = MemoryCategory(68);
constexpr int kScriptDomainReloadList = 1;
// Layout nodes carrying this flag are never animated.
constexpr uint32_t kNotAnimatableNodeFlag = 0x800000;
// A one-byte field with this flag holds a two-state value.
constexpr uint32_t kTwoStateByteNodeFlag = 0x100;
// Set in a layout offset that counts from the managed object instead of the native component.
constexpr uint32_t kManagedOffsetBit = 0x80000000u;

// Null before the start, after the stop, and when the start could not allocate.
PropertyBindingRegistry* g_Registry = nullptr;

// A null name equals nothing, not even another null.
bool SameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// The kind a layout node's type gives a bound field; 0 for none.
int32_t ScriptFieldKind(const LayoutTreeIterator& node)
{
    // The flag is tested before the type, so a flagged float is refused as well.
    const LayoutTreeNode& record = node.GetNode();
    if (record.metaFlags & kNotAnimatableNodeFlag)
        return 0;
    const char* type = node.TypeName();
    if (SameName(type, kFloatTypeName))
        return kBoundFloat;
    if (SameName(type, kBoolTypeName))
        return kBoundBoolean;
    if (SameName(type, kUInt8TypeName) && (record.metaFlags & kTwoStateByteNodeFlag))
        return kBoundBoolean;
    return 0;
}

// An object reference is stored as a field with one childless child (its id).
bool IsObjectReferenceNode(const LayoutTreeIterator& node)
{
    LayoutTreeIterator child = node.FirstChild();
    return child && !child.FirstChild();
}

// Decides whether one layout node can be bound and fills its entry. With a managed object, only
// fields inside that object qualify, including object references; without one, only native floats
// and two-state values do. On false the entry may be half filled and must be discarded.
bool FieldBindingOfLayoutNode(const LayoutTreeIterator& node, ScriptObject* managedObject,
                              ScriptClass* managedClass, AttributeTableEntry& entry)
{
    // The -1 test has to come first: as a bit pattern it also has the managed bit set and would
    // pass for a managed offset.
    const int32_t offset = node.ByteOffset();
    if (offset == -1)
        return false;
    const bool managedOffset = (uint32_t(offset) & kManagedOffsetBit) != 0;
    if (managedOffset != (managedObject != nullptr))
        return false;
    entry.referencedClassId = 0;
    // For example 0x80000018 becomes offset 24 from the start of the managed object.
    entry.offset = int32_t(uint32_t(offset) & ~kManagedOffsetBit);
    entry.kind = ScriptFieldKind(node);
    if (!managedObject)
        return entry.kind != 0;
    if (entry.kind != 0)
        return true;
    if (!IsObjectReferenceNode(node) || !managedClass)
        return false;
    // The runtime's entry points may be absent; object references are then not bindable, while
    // plain fields above still are.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (!api.FindField || !api.GetFieldType || !api.GetFieldOffset || !api.GetTypeKind || !api.ClassOfType)
        return false;
    ScriptField* field = api.FindField(managedClass, node.Name());
    ScriptType* type = field ? api.GetFieldType(field) : nullptr;
    if (!type || api.GetTypeKind(type) != kScriptTypeClass)
        return false;
    ScriptClass* fieldClass = api.ClassOfType(type);
    if (!fieldClass)
        return false;
    const TypeInfo* native = FindNativeTypeForScriptClass(fieldClass);
    // The reference needs a native class id to be returned by Bind later; fields whose type maps
    // to the script component class itself are refused.
    if (!native || native->persistentClassId == 0 || native->persistentClassId == kBindingScriptClassId)
        return false;
    entry.kind = kBoundObjectReference;
    entry.referencedClassId = native->persistentClassId;
    // Replaces the layout's offset with the one the script runtime reports for the field.
    entry.offset = int32_t(api.GetFieldOffset(field));
    return true;
}

// Appends the bindable fields of the node's subtree; the running CRC carries
// the dotted path of the names above.
void CollectAttributeEntries(const LayoutTreeIterator& node, ScriptObject* managedObject, ScriptClass* managedClass,
                             uint32_t crc, std::vector<AttributeTableEntry>& out)
{
    // The start value marks the top level, where no dot belongs. For a field m_Color with a child
    // r the CRC runs over "m_Color", then ".", then "r", giving the hash of "m_Color.r".
    if (crc != 0xFFFFFFFFu)
        crc = Crc32Update(crc, ".", 1);
    const char* name = node.Name();
    if (name)
        crc = Crc32Update(crc, name, std::strlen(name));
    AttributeTableEntry entry{};
    // A node that cannot be bound is still descended into, since its children may be bindable.
    if (FieldBindingOfLayoutNode(node, managedObject, managedClass, entry))
    {
        entry.hash = Crc32Complement(crc);
        out.push_back(entry);
    }
    // The CRC is passed by value, so each sibling continues from the parent's path and not from
    // the previous sibling's.
    for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        CollectAttributeEntries(child, managedObject, managedClass, crc, out);
}

// The component of the key's class on the entity; for script components the
// one whose script class is the key's script.
Component* FindKeyComponent(const BindingKey& key, Entity* entity, ScriptClass** scriptClass)
{
    // The script class is written just before the component look-up; on the earlier null returns
    // the caller's variable is unchanged.
    if (!entity)
        return nullptr;
    ScriptClass* klass = nullptr;
    if (key.classId == kBindingScriptClassId)
    {
        klass = ScriptClassOfKeyScript(key.script);
        if (!klass)
            return nullptr;
    }
    if (scriptClass)
        *scriptClass = klass;
    return GetComponentByClassId(entity, key.classId, klass);
}

bool TwoStateOn(float x)
{
    // NaN fails both comparisons and counts as off.
    return x > BindingConstants::kBooleanUpperThreshold || x < BindingConstants::kBooleanLowerThreshold;
}

// Slots for count entries: a power of two, at most three quarters full (the
// probes stay short and the index small enough to stay in the cache).
uint32_t SlotCountFor(size_t count)
{
    uint32_t slots = 2;
    // Six entries give 27 on the right: 2, 4 and 8 slots are too few (24 < 27), so 16 are used. At
    // least one slot always stays empty, which is what ends an unsuccessful probe.
    while (slots * 3 < count * 4 + 3)
        slots *= 2;
    return slots;
}

void* AddressOf(const BoundValue& value)
{
    return reinterpret_cast<void*>(value.key);
}
} // namespace

// How far the instance fields of a managed object reach from its start: the
// layout pass gives offsets only to fields inside the object's blocks, so a
// script component's fields are found inside exactly this range.
int32_t ManagedFieldExtent(ScriptClass* klass)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (!api.EnumerateFields || !api.GetFieldOffset || !api.GetFieldFlags || !api.GetFieldType || !api.ClassOfType ||
        !api.GetElementSizeOfClass || !api.GetParentClass)
        return 0;
    // The base classes are walked too, because their fields lie in the same object.
    uint32_t extent = 0;
    for (ScriptClass* level = klass; level; level = api.GetParentClass(level))
    {
        void* iterator = nullptr;
        while (ScriptField* field = api.EnumerateFields(level, &iterator))
        {
            // Static fields are not stored in the instance, so their offsets must not widen the
            // range.
            if (api.GetFieldFlags(field) & kScriptFieldStatic)
                continue;
            ScriptType* type = api.GetFieldType(field);
            ScriptClass* fieldClass = type ? api.ClassOfType(type) : nullptr;
            // A field whose class is unknown is counted as one reference.
            const int32_t size = fieldClass ? api.GetElementSizeOfClass(fieldClass) : int32_t(kScriptReferenceSize);
            // A 4-byte field at offset 24 makes the extent at least 28.
            extent = std::max(extent, api.GetFieldOffset(field) + uint32_t(size > 0 ? size : 0));
        }
    }
    return int32_t(std::min<uint32_t>(extent, 0x7FFFFFFFu));
}

// ---- attribute tables ---------------------------------------------------------------------------

AttributeTable* AttributeTable::Build(int32_t classId, ScriptObject* managedObject, ScriptClass* owner,
                                      SceneObject* object)
{
    std::vector<AttributeTableEntry> entries;
    // Without an object the table is empty and binds nothing.
    if (object)
    {
        LayoutTree tree(kRegistryCategory);
        const TypeInfo* type = object->GetTypeInfo();
        TypeLayoutBuilder builder(tree, 0, object, type ? type->instanceSize : 0);
        // The second range lets the layout pass recognise addresses inside the managed object as
        // fields.
        if (managedObject)
            builder.SetSecondRange(managedObject, ManagedFieldExtent(owner));
        // Fills the tree that the iterator below walks, so it must run first. The root node is
        // skipped, and paths therefore begin with the field names.
        object->TransferLayout(builder);
        LayoutTreeIterator root(&tree, 0);
        for (LayoutTreeIterator field = root.FirstChild(); field; field = field.NextSibling())
            CollectAttributeEntries(field, managedObject, owner, 0xFFFFFFFFu, entries);
    }
    // Sorting brings equal hashes together, which the slot loop relies on to drop duplicates.
    std::sort(entries.begin(), entries.end(),
              [](const AttributeTableEntry& a, const AttributeTableEntry& b) { return a.hash < b.hash; });
    // Header, entries and slots share one block in that order, so a single free releases the table
    // and the pointers into it need no owner.
    const uint32_t bytes =
        uint32_t(sizeof(AttributeTable) + entries.size() * sizeof(AttributeTableEntry) +
                 SlotCountFor(entries.size()) * sizeof(AttributeTable::Slot));
    void* block = AllocateTagged(bytes, kRegistryCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    AttributeTable* table = new (block) AttributeTable();
    table->owner = owner;
    table->classId = classId;
    table->count = int32_t(entries.size());
    table->entries = reinterpret_cast<AttributeTableEntry*>(table + 1);
    const uint32_t slotCount = SlotCountFor(entries.size());
    table->slotMask = slotCount - 1;
    table->slots = reinterpret_cast<AttributeTable::Slot*>(table->entries + entries.size());
    if (!entries.empty())
        std::memcpy(table->entries, entries.data(), entries.size() * sizeof(AttributeTableEntry));
    std::fill(table->slots, table->slots + slotCount, AttributeTable::Slot{0, 0, 0});
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Only the first entry of a run of equal hashes gets a slot; the rest stay in the entries
        // array but can never be found.
        if (i > 0 && entries[i].hash == entries[i - 1].hash)
            continue;
        uint32_t slot = entries[i].hash & table->slotMask;
        // Zero marks a free slot. Collected entries always have a nonzero kind, so a used slot
        // cannot look empty. Collisions move to the next slot and wrap at the mask.
        while (table->slots[slot].kindAndClass != 0)
            slot = (slot + 1) & table->slotMask;
        // The kind takes the low 8 bits and the class id the bits above: kind 9 with class id 20
        // is stored as 0x1409.
        table->slots[slot] = {entries[i].hash, entries[i].offset,
                              uint32_t(entries[i].kind) | (uint32_t(entries[i].referencedClassId) << 8)};
    }
    return table;
}

// Accepts null, as the native table array holds null for classes never bound.
void AttributeTable::Free(AttributeTable* table)
{
    if (table)
        FreeTagged(table, kRegistryCategory);
}

// Looks the key's attribute up and turns the field's offset into an address in this instance.
// Returns the value's type id, or for a reference the referenced class id; -1 means not found or
// of the wrong sort.
int32_t AttributeTable::Bind(const AttributeTable& table, BoundValue& out, const BindingKey& key,
                             SceneObject* object, void* base)
{
    const AttributeTable::Slot* found = nullptr;
    // Starts at the same masked slot as the build and probes the same way; an empty slot proves
    // the hash absent.
    for (uint32_t slot = key.attribute & table.slotMask; table.slots[slot].kindAndClass != 0;
         slot = (slot + 1) & table.slotMask)
    {
        if (table.slots[slot].hash == key.attribute)
        {
            found = table.slots + slot;
            break;
        }
    }
    if (!found)
    {
        out.kind = 0;
        return -1;
    }
    const int32_t kind = int32_t(found->kindAndClass & 0xFF);
    // The base differs from the object for scripts: the offset then counts from the managed
    // instance, while the target remains the component.
    out.key = reinterpret_cast<uintptr_t>(static_cast<char*>(base) + found->offset);
    out.kind = kind;
    out.target = object;
    // The key's sort must agree with the field: an object curve cannot bind a float, nor a float
    // curve a reference.
    if (!key.isObjectCurve && kind == kBoundBoolean)
        return kBoundBooleanType;
    if (!key.isObjectCurve && kind == kBoundFloat)
        return kBoundFloatType;
    if (key.isObjectCurve && kind == kBoundObjectReference)
        return int32_t(found->kindAndClass >> 8);
    // The value was filled in before the sort was checked, so a mismatch clears it to leave no
    // usable address behind.
    out.key = 0;
    out.target = nullptr;
    out.kind = 0;
    return -1;
}

// ---- the registry -------------------------------------------------------------------------------

PropertyBindingRegistry::PropertyBindingRegistry()
    : m_HandlerByClass(kRegistryArrayCategory), m_ScriptTables(kRegistryArrayCategory),
      m_EntityActiveHash(CRC32OfString(BindingConstants::kEntityActiveAttributeName))
{
}

// Frees the tables only; handlers are held by pointer and are not deleted here.
PropertyBindingRegistry::~PropertyBindingRegistry()
{
    for (AttributeTable*& table : m_NativeTables)
    {
        AttributeTable::Free(table);
        table = nullptr;
    }
    FreeScriptTables();
}

void PropertyBindingRegistry::RegisterHandler(int32_t classId, int32_t slot, BindingHandler* handler)
{
    // Slot 0 is excluded because a customKind of 0 means that no handler claims the key.
    if (slot <= 0 || slot >= kBindingHandlerSlotCount || !handler)
    {
        LogMessage("An animation binding handler was registered without a handler or outside slots 1 to 30", 0,
                   __FILE__, __LINE__, 1);
        return;
    }
    // A bound value's kind is its handler slot, so the slots of the built-in
    // kinds (and of body channels) would be read and written as those.
    if (slot >= kBoundFloat && slot <= kBoundObjectReference)
    {
        LogMessage("An animation binding handler was registered in a slot of a built-in value kind (5 to 9)", 0,
                   __FILE__, __LINE__, 1);
        return;
    }
    // A slot holds one handler for all of its classes, so registering another one there replaces
    // it for the earlier classes too.
    m_Handlers[slot] = handler;
    // The order of registration is the order in which MakeKey tries the handlers.
    m_HandlerByClass.PushBack({classId, slot});
}

void PropertyBindingRegistry::UnregisterHandler(int32_t classId, int32_t slot)
{
    // Several classes may share a slot, so the handler is cleared only when no remaining entry
    // names it.
    bool slotStillUsed = false;
    for (uint32_t i = 0; i < m_HandlerByClass.size();)
    {
        if (m_HandlerByClass[i].classId == classId && m_HandlerByClass[i].slot == slot)
        {
            // The next entry moves into position i, which is why i is not advanced.
            m_HandlerByClass.Erase(m_HandlerByClass.begin() + i, m_HandlerByClass.begin() + i + 1);
            continue;
        }
        slotStillUsed |= m_HandlerByClass[i].slot == slot;
        ++i;
    }
    // The unsigned comparison also rejects a negative slot.
    if (!slotStillUsed && uint32_t(slot) < uint32_t(kBindingHandlerSlotCount))
        m_Handlers[slot] = nullptr;
}

void PropertyBindingRegistry::MakeKey(const char* path, int32_t classId, InstanceId script, const char* attribute,
                                      bool objectCurve, BindingKey& out) const
{
    // The key is first made as a plain field key; the early returns below leave it valid in that
    // form.
    out.pathHash = CRC32OfString(path);
    out.attribute = CRC32OfString(attribute);
    out.classId = uint16_t(classId);
    out.script = script;
    out.isObjectCurve = objectCurve ? 1 : 0;
    out.customKind = 0;

    if (!objectCurve && classId == kBindingAnimatorClassId)
    {
        const int32_t channel = BodyChannelNames::FindByHash(out.attribute);
        if (channel >= 0)
        {
            // For a body channel the attribute becomes the channel's number instead of a name
            // hash.
            out.attribute = uint32_t(channel);
            out.customKind = kBodyChannelCustomKind;
            return;
        }
    }
    TypeRegistry* types = GetTypeRegistry();
    if (classId < 0 || !types || classId > types->GetHighestId())
        return;
    const TypeInfo* type = types->FindById(classId);
    if (!type)
        return;
    for (const HandlerEntry& entry : m_HandlerByClass)
    {
        const TypeInfo* handlerType = types->FindById(entry.classId);
        // A handler registered for a base class also serves the derived ones.
        if (!handlerType || !type->IsDerivedFrom(handlerType))
            continue;
        BindingHandler* handler = m_Handlers[entry.slot];
        // The handler receives the key itself and may change it. The first one that accepts the
        // name wins, so later entries are not asked.
        if (handler && handler->MatchesPropertyName(attribute, objectCurve, &out))
        {
            out.customKind = uint8_t(entry.slot);
            return;
        }
    }
}

// Returns the type id of the bound value or -1. On failure out is not reliably cleared, so callers
// must go by the result.
int32_t PropertyBindingRegistry::Bind(const BindingKey& key, Transform& transform, BoundValue& out)
{
    // Handler keys are dispatched before the class is looked at, since their attribute need not be
    // a field hash.
    if (key.customKind != 0)
        return BindWithHandler(key, transform, out);
    switch (key.classId)
    {
    case kBindingEntityClassId:
        // The root entity is never switched by its own animation.
        if (key.attribute != m_EntityActiveHash || key.pathHash == 0)
            return -1;
        // There is no field address; the access functions work through the entity in target.
        out.key = 0;
        out.kind = kBoundEntityActive;
        out.target = transform.GetEntity();
        return kBoundBooleanType;
    // Succeeds without filling out, which stays as the caller passed it.
    case kBindingAnimatorClassId: return kBoundFloatType;
    case kBindingScriptClassId: return BindScriptField(key, transform, out);
    default: return BindNativeField(key, transform, out);
    }
}

int32_t PropertyBindingRegistry::BindObjectReference(const BindingKey& key, Transform& transform, BoundValue& out)
{
    if (key.customKind != 0)
        return BindWithHandler(key, transform, out);
    if (key.classId == kBindingScriptClassId)
        return BindScriptField(key, transform, out);
    // Native fields are not bound as references, in line with the layout pass, which accepts
    // references only in managed objects.
    return -1;
}

int32_t PropertyBindingRegistry::BindWithHandler(const BindingKey& key, Transform& transform, BoundValue& out)
{
    BindingHandler* handler = GetHandler(key.customKind);
    // Handler keys of the script class still need their script resolved, which the look-up does
    // itself.
    Component* component = FindKeyComponent(key, transform.GetEntity(), nullptr);
    if (!handler || !component)
        return -1;
    // Bound into a local value so that a failing handler leaves the caller's out untouched.
    BoundValue bound;
    bound.key = 0;
    // The slot doubles as the value's kind, which sends later reads and writes to the hook in the
    // default branches.
    bound.kind = key.customKind;
    bound.hook = handler;
    bound.target = component;
    // The handler gets a copy, so whatever it writes there does not reach the caller's key.
    BindingKey descriptor = key;
    const int32_t result = handler->Bind(component, &descriptor, &bound);
    if (result == -1)
        return -1;
    out = bound;
    return result;
}

int32_t PropertyBindingRegistry::BindNativeField(const BindingKey& key, Transform& transform, BoundValue& out)
{
    // Keys come from stored clips: only ids with a table slot are looked up.
    if (key.classId >= kNativeClassTableCount)
        return -1;
    // Class look-ups are remembered: rebinding many fields asks once per class.
    const TypeInfo*& type = m_NativeTypes[key.classId];
    // A failed look-up stays null and is tried again on the next call.
    if (!type)
        type = FindTypeById(key.classId);
    Entity* entity = transform.GetEntity();
    Component* component = type && entity ? entity->GetComponent(type) : nullptr;
    if (!component)
        return -1;
    AttributeTable*& table = m_NativeTables[key.classId];
    // Built once per class id from the first component bound; its offsets are then applied to
    // other components of that class.
    if (!table)
        table = AttributeTable::Build(key.classId, nullptr, nullptr, component);
    if (!table)
        return -1;
    return AttributeTable::Bind(*table, out, key, component, component);
}

int32_t PropertyBindingRegistry::BindScriptField(const BindingKey& key, Transform& transform, BoundValue& out)
{
    ScriptClass* klass = nullptr;
    Component* found = FindKeyComponent(key, transform.GetEntity(), &klass);
    ScriptComponent* component = found ? AsScriptComponent(found) : nullptr;
    ScriptObject* managed = component ? component->GetScriptObject() : nullptr;
    // Without a managed instance there is no memory to bind into, so the value is marked unbound.
    if (!managed)
    {
        out.kind = 0;
        return -1;
    }
    // The table belongs to the component's actual script class, as derived classes can have
    // further fields.
    ScriptClass* owner = component->GetScriptClass();
    AttributeTable* table = nullptr;
    for (AttributeTable* candidate : m_ScriptTables)
    {
        if (candidate->owner == owner)
        {
            table = candidate;
            break;
        }
    }
    if (!table)
    {
        table = AttributeTable::Build(kBindingScriptClassId, managed, owner, component);
        if (!table)
            return -1;
        // Stored only once built, so a failed allocation is retried at the next bind.
        m_ScriptTables.PushBack(table);
    }
    // The address lies in the managed object, but the target is the component.
    return AttributeTable::Bind(*table, out, key, component, managed);
}

// Leaves an empty list that can be filled again: the next script bind builds its table anew.
// Tables are matched by class pointer, so they must not outlive the classes they were built for.
void PropertyBindingRegistry::FreeScriptTables()
{
    for (AttributeTable* table : m_ScriptTables)
        AttributeTable::Free(table);
    m_ScriptTables.Free();
}

// Static because it is registered as a plain callback; it does nothing when no registry exists.
void PropertyBindingRegistry::ReleaseScriptTables()
{
    if (g_Registry)
        g_Registry->FreeScriptTables();
}

PropertyBindingRegistry* GetPropertyBindingRegistry()
{
    return g_Registry;
}

// May be called again once running: the existing registry is kept and no second callback is
// registered.
void StartPropertyBindingRegistry()
{
    // Must precede the construction, whose initialiser already hashes an attribute name.
    BuildCrc32Table();
    if (g_Registry)
        return;
    void* block = AllocateTagged(uint32_t(sizeof(PropertyBindingRegistry)), kRegistryCategory,
                                 alignof(PropertyBindingRegistry), __FILE__, __LINE__);
    // The callback is registered only after a successful allocation.
    if (!block)
        return;
    g_Registry = new (block) PropertyBindingRegistry();
    GetEventCallbackLists().lists[kScriptDomainReloadList].Register(&PropertyBindingRegistry::ReleaseScriptTables,
                                                                   nullptr);
}

void StopPropertyBindingRegistry()
{
    if (!g_Registry)
        return;
    // The callback goes first, and the global is cleared before the destructor runs, so nothing
    // can reach the registry while it is being torn down.
    GetEventCallbackLists().lists[kScriptDomainReloadList].Unregister(&PropertyBindingRegistry::ReleaseScriptTables);
    PropertyBindingRegistry* registry = g_Registry;
    g_Registry = nullptr;
    // Built by placement new in a tagged block, so destruction and release are separate steps.
    registry->~PropertyBindingRegistry();
    FreeTagged(registry, kRegistryCategory);
}

// ---- value access -------------------------------------------------------------------------------

float GetBoundValue(const BoundValue& value)
{
    // Reads through the address, the entity or the hook according to the kind. A value with
    // neither a built-in kind nor a hook reads as 0.
    switch (value.kind)
    {
    case kBoundFloat:
    {
        float x;
        std::memcpy(&x, AddressOf(value), sizeof x);
        return x;
    }
    case kBoundBoolean:
        return *static_cast<const uint8_t*>(AddressOf(value)) ? BindingConstants::kBooleanFullValue : 0.0f;
    case kBoundEntityActive:
    {
        const Entity* entity = static_cast<const Entity*>(value.target);
        return entity && entity->GetActiveSelf() ? BindingConstants::kBooleanFullValue : 0.0f;
    }
    default: return value.hook ? value.hook->ReadValue(value) : 0.0f;
    }
}

// Writes the value and reports whether a field in memory changed. Entity activation and handler
// values return false whatever happens, so false does not prove that nothing changed.
bool SetBoundValue(const BoundValue& value, float x)
{
    switch (value.kind)
    {
    case kBoundFloat:
    {
        float old;
        std::memcpy(&old, AddressOf(value), sizeof old);
        std::memcpy(AddressOf(value), &x, sizeof x);
        // Compared as floats: writing -0.0 over 0.0 reports no change, while writing NaN always
        // reports one.
        return old != x;
    }
    case kBoundBoolean:
    {
        uint8_t* byte = static_cast<uint8_t*>(AddressOf(value));
        const uint8_t next = TwoStateOn(x) ? 1 : 0;
        // The stored byte is compared with exactly 0 or 1, so a byte of 2 switched on counts as
        // changed and is normalised to 1.
        const bool changed = *byte != next;
        *byte = next;
        return changed;
    }
    case kBoundEntityActive:
        if (Entity* entity = static_cast<Entity*>(value.target))
            entity->SetActive(TwoStateOn(x));
        return false;
    default:
        if (value.hook)
            value.hook->WriteValue(value, x);
        return false;
    }
}

InstanceId GetBoundObjectReference(const BoundValue& value)
{
    if (value.kind != kBoundObjectReference)
        return value.hook ? value.hook->ReadReference(value) : 0;
    ScriptObject* wrapper;
    std::memcpy(&wrapper, AddressOf(value), sizeof wrapper);
    // An empty reference reads as id 0.
    return wrapper ? ScriptObjectInstanceId(wrapper) : 0;
}

// Stores the script wrapper of the object with this id and reports whether the reference changed.
// Values bound through a handler go to its hook and return false.
bool SetBoundObjectReference(const BoundValue& value, InstanceId id)
{
    if (value.kind != kBoundObjectReference)
    {
        if (value.hook)
            value.hook->WriteReference(value, id);
        return false;
    }
    ScriptObject** slot = static_cast<ScriptObject**>(AddressOf(value));
    ScriptObject* wrapper = GetOrCreateScriptObjectById(id);
    // Compared before the store, which overwrites the old wrapper. The slot lies in a managed
    // object, so the write goes through the script helper and not a plain assignment.
    const bool changed = *slot != wrapper;
    StoreScriptReference(slot, wrapper);
    return changed;
}

void WakeForAnimatedChange(SceneObject* object)
{
    // A null object is ignored, so a cleared target can be passed without a test.
    if (object)
        object->WakeAfterLoad(kAnimatedChangeWakeMode);
}
