#pragma once

#include "animation/binding/BindingConstants.h"
#include "animation/pose/BindingKey.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class Component;
class SceneObject;
class Transform;
class ScriptClass;
struct TypeInfo;
class ScriptObject;

// A class's binder of properties the registry does not know natively, and the
// record of one bound value: the same shapes the other subsystems register
// through the animation module. The record's key holds the value's address.
using BindingHandler = AnimatedPropertyHook;
using BoundValue = AnimatedPropertyBinding;

// Handler slots: 0 stays empty, 1..30 name handlers.
constexpr int32_t kBindingHandlerSlotCount = 31;
// Persistent class ids with a native field table.
constexpr int32_t kNativeClassTableCount = 364;

// One field of a class that a curve can drive, found by the CRC-32 of its
// dotted field path.
struct AttributeTableEntry
{
    uint32_t hash;
    int32_t offset;
    int32_t kind;
    int32_t referencedClassId;
};

// The sorted fields of one native class or one script class, one block.
struct alignas(16) AttributeTable
{
    ScriptClass* owner;
    int32_t classId;
    int32_t count;
    AttributeTableEntry* entries;
    // An open-addressed index over the sorted entries: slot (hash & mask), then
    // the next ones, hold a hash with a copy of its first entry's binding
    // (kind 0: empty slot). Rebinding many fields costs about one probe, and
    // one cache line, each instead of a search.
    struct Slot
    {
        uint32_t hash;
        int32_t offset;
        // The entry's kind in the low 8 bits, its referenced class id above.
        uint32_t kindAndClass;
    };
    uint32_t slotMask;
    Slot* slots;

    // Built from the object's current layout. For a script component the managed
    // object's fields are addressed from the managed object.
    static AttributeTable* Build(int32_t classId, ScriptObject* managedObject, ScriptClass* owner,
                                 SceneObject* object);
    static void Free(AttributeTable* table);
    // The field of the key's attribute: out gets its address inside base and
    // the object; the result is the value type or referenced class id, -1 when
    // the field is missing or of another kind than the key asks for.
    static int32_t Bind(const AttributeTable& table, BoundValue& out, const BindingKey& key, SceneObject* object,
                        void* base);
};

// The process-wide service that turns binding keys into bound values.
class PropertyBindingRegistry
{
public:
    PropertyBindingRegistry();
    ~PropertyBindingRegistry();
    PropertyBindingRegistry(const PropertyBindingRegistry&) = delete;
    PropertyBindingRegistry& operator=(const PropertyBindingRegistry&) = delete;

    // The handler serves the class and its descendants under its slot (1..30);
    // the caller keeps it alive until it unregisters it.
    void RegisterHandler(int32_t classId, int32_t slot, BindingHandler* handler);
    void UnregisterHandler(int32_t classId, int32_t slot);
    BindingHandler* GetHandler(int32_t slot) const
    {
        return uint32_t(slot) < uint32_t(kBindingHandlerSlotCount) ? m_Handlers[slot] : nullptr;
    }

    void MakeKey(const char* path, int32_t classId, InstanceId script, const char* attribute, bool objectCurve,
                 BindingKey& out) const;
    // The value type (100001 boolean, 100002 float), the referenced class id
    // of an object reference, or -1 when the key binds nothing below the transform.
    int32_t Bind(const BindingKey& key, Transform& transform, BoundValue& out);
    int32_t BindObjectReference(const BindingKey& key, Transform& transform, BoundValue& out);

    // Frees the script class tables; they are built again on the next bind.
    static void ReleaseScriptTables();

    uint32_t GetEntityActiveHash() const { return m_EntityActiveHash; }
    int32_t GetScriptTableCount() const { return int32_t(m_ScriptTables.size()); }

private:
    struct HandlerEntry
    {
        int32_t classId;
        int32_t slot;
    };

    int32_t BindWithHandler(const BindingKey& key, Transform& transform, BoundValue& out);
    int32_t BindNativeField(const BindingKey& key, Transform& transform, BoundValue& out);
    int32_t BindScriptField(const BindingKey& key, Transform& transform, BoundValue& out);
    void FreeScriptTables();

    DynamicArray<HandlerEntry> m_HandlerByClass;
    BindingHandler* m_Handlers[kBindingHandlerSlotCount] = {};
    AttributeTable* m_NativeTables[kNativeClassTableCount] = {};
    const TypeInfo* m_NativeTypes[kNativeClassTableCount] = {};
    DynamicArray<AttributeTable*> m_ScriptTables;
    uint32_t m_EntityActiveHash = 0;
};

// Null before StartPropertyBindingRegistry and after StopPropertyBindingRegistry.
PropertyBindingRegistry* GetPropertyBindingRegistry();
void StartPropertyBindingRegistry();
void StopPropertyBindingRegistry();

// Reads and writes through a bound value. The setters report whether the
// stored value changed (never for entity states and handler values).
float GetBoundValue(const BoundValue& value);
bool SetBoundValue(const BoundValue& value, float x);
InstanceId GetBoundObjectReference(const BoundValue& value);
bool SetBoundObjectReference(const BoundValue& value, InstanceId id);
// Tells the object that an animation wrote into one of its stored fields.
void WakeForAnimatedChange(SceneObject* object);
constexpr int32_t kAnimatedChangeWakeMode = 16;
