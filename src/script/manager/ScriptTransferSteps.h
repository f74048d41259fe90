#pragma once

#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// The fields of a script instance are moved by a flat program of fixed-size
// steps, built once per script class and serialization pass from the class's
// reflected fields. Nested records and sequences of records are expressed by
// a count of the steps that follow them, so one contiguous array runs a
// whole class with a single loop and no allocation.

struct CoreScriptClassTable;
struct ScriptClassRecord;
struct ScriptTransferContext;
struct ScriptTransferStep;

constexpr MemoryCategory kScriptTransferStepCategory = MemoryCategory(68);
constexpr MemoryCategory kScriptTransferCacheCategory = MemoryCategory(47);

// Pass codes that select a program; bit 0x100 marks the references-only pass.
constexpr uint16_t kScriptPassBinaryRead = 1;
constexpr uint16_t kScriptPassSwappedRead = 2;
constexpr uint16_t kScriptPassBinaryWrite = 3;
constexpr uint16_t kScriptPassLayoutTreeRead = 5;
constexpr uint16_t kScriptPassLayout = 6;
constexpr uint16_t kScriptPassReferences = 263;
// The JSON passes' programs, built by the JSON module's builders.
constexpr uint16_t kScriptPassJsonWrite = 8;
constexpr uint16_t kScriptPassJsonRead = 9;
constexpr uint16_t kScriptPassReferencesOnlyBit = 0x100;

// Meta flags the field selection gives booleans and characters.
constexpr uint32_t kScriptBoolMetaFlag = 0x100;
constexpr uint32_t kScriptCharMetaFlag = 0x2000000;

// The type attribute bit of a serializable class.
constexpr uint32_t kScriptTypeSerializable = 0x2000;
// Fields nested deeper than this are left out.
constexpr int32_t kScriptTransferMaxDepth = 7;
// Tool-generated field names (auto-property backing fields) carry this text.
constexpr const char* kGeneratedFieldNameMarker = "k__BackingField";

// The storage a step addresses: an object (base is the managed object, offset
// -1: a field lies at base + field offset) or a value stored inline inside
// base (its storage starts at base + offset, and a field of it lies at
// base + offset + field offset - header size, field offsets counting the
// header an inline value does not have).
struct ScriptTransferTarget
{
    bool isObject = true;
    char* base = nullptr;
    ScriptClass* klass = nullptr;
    intptr_t offset = -1;

    char* FieldAddress(uint32_t fieldOffset) const
    {
        return isObject ? base + fieldOffset : base + offset + fieldOffset - kScriptObjectHeaderSize;
    }
};

// The {array, count} of a sequence field; count -1: the field holds no array.
struct ScriptSequencePair
{
    ScriptObject* array = nullptr;
    int32_t count = -1;
};

using ScriptStepRoutine = void (*)(const ScriptTransferStep& step, ScriptTransferContext& context);

// What a step knows of its field; a routine reads only what it needs.
struct ScriptStepData
{
    ScriptField* field = nullptr;
    const char* fieldName = nullptr;
    const char* typeName = nullptr;
    ScriptClass* fieldClass = nullptr;
    int32_t fieldKind = 0;
    uint32_t fieldOffset = 0;
    uint32_t metaFlags = 0;
    ScriptClass* elementClass = nullptr;
    int32_t elementKind = 0;
    const char* sequenceTypeName = nullptr;
    ScriptStepRoutine elementRoutine = nullptr;
    uint32_t nestedCount = 0;
    ScriptMethodRef method;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    // For a list field: the list's item array field (null for an array field).
    ScriptField* itemsField = nullptr;
};

struct ScriptTransferStep
{
    ScriptStepRoutine routine = nullptr;
    ScriptStepData data;
};

// Step list of one class and pass, with the byte that records that the depth
// warning was given for it.
struct ScriptTransferStepList
{
    DynamicArray<ScriptTransferStep> steps{kScriptTransferStepCategory};
    uint8_t depthWarned = 0;
};

struct ScriptStepCursor
{
    const ScriptTransferStep* first = nullptr;
    const ScriptTransferStep* next = nullptr;
    const ScriptTransferStep* end = nullptr;
    uint32_t remaining = 0;

    // Takes the count steps after the current one for a routine of its own.
    ScriptStepCursor TakeFollowing(uint32_t count)
    {
        ScriptStepCursor own{next, next, next + count, count};
        next += count;
        remaining = uint32_t(end - next);
        return own;
    }
};

// Handed to every routine.
struct ScriptTransferContext
{
    ScriptTransferTarget target;
    ScriptStepCursor* cursor = nullptr;
    void* serializer = nullptr;
    ScriptSequencePair sequence;
};

// One per reflected field while a program is built.
struct ScriptFieldDescriptor
{
    ScriptField* field = nullptr;
    ScriptClass* typeClass = nullptr;
    ScriptType* type = nullptr;
    int32_t typeKind = 0;
    uint32_t fieldFlags = 0;
    const char* fieldName = nullptr;
    uint16_t passCode = 0;
    uint32_t metaFlags = 0;
    int32_t depth = 0;
    const CoreScriptClassTable* coreClasses = nullptr;
    const ScriptFieldDescriptor* parent = nullptr;
};

// What a program builder is given besides the step list.
struct ScriptBuildContext
{
    ScriptClass* klass = nullptr;
    const CoreScriptClassTable* coreClasses = nullptr;
    int32_t depth = 0;
    uint16_t passCode = 0;
    const ScriptFieldDescriptor* parent = nullptr;
};

// ---- steps --------------------------------------------------------------------------------------

void RunTransferSteps(ScriptStepCursor cursor, void* serializer, const ScriptTransferTarget& target);
void RunTransferSteps(const ScriptTransferStepList& list, void* serializer, const ScriptTransferTarget& target);
void AppendTransferStep(ScriptTransferStepList& list, const ScriptTransferStep& step);
void AppendTransferSteps(ScriptTransferStepList& list, const ScriptTransferStepList& other);
void DescribeFieldForSteps(ScriptStepData& out, const ScriptFieldDescriptor& descriptor);
// The step that calls klass's override of an interface method, with its two
// flags; nothing when no instance of the class can be made for the look-up or
// the class has no such method. The caller checks that klass implements the
// interface.
void AddOverrideCallStep(ScriptClass* klass, ScriptMethodRef interfaceMethod, ScriptStepRoutine routine,
                         ScriptTransferStepList& list, uint8_t flagA, uint8_t flagB);
// step followed by the nested steps it runs, their count in the step.
void AppendStepWithNested(ScriptTransferStepList& list, ScriptTransferStep step,
                          const ScriptTransferStepList& nested);
// Whether the field is an array or a generic list.
bool IsScriptSequenceField(const ScriptFieldDescriptor& descriptor);
// A sequence field's elements: their class and kind, and a list's item array
// field (null for an array field).
struct ScriptSequenceElements
{
    ScriptField* itemsField = nullptr;
    ScriptClass* elementClass = nullptr;
    int32_t elementKind = 0;
};
// False when no element class is found.
bool FindSequenceElements(ScriptSequenceElements& out, const ScriptFieldDescriptor& descriptor);
// The step data of the field (as DescribeFieldForSteps) with its elements.
void DescribeSequenceFieldForSteps(ScriptStepData& out, const ScriptFieldDescriptor& descriptor,
                                   const ScriptSequenceElements& elements);
// Fills the descriptor; whether the field is stored.
bool InitScriptFieldDescriptor(ScriptFieldDescriptor& out, const ScriptFieldDescriptor* parent, ScriptField* field,
                               const ScriptBuildContext& context, ScriptTransferStepList& list);
bool IsScriptFieldSerialized(ScriptTransferStepList& list, ScriptClass* klass, int32_t depth,
                             const ScriptFieldDescriptor& descriptor, const CoreScriptClassTable& coreClasses);

ScriptTransferTarget ResolveReferenceFieldTarget(ScriptField* field, uint32_t fieldOffset, ScriptClass* fieldClass,
                                                 const ScriptTransferTarget& parent, bool storeBack);
ScriptTransferTarget ResolveNestedFieldTarget(const ScriptStepData& data, const ScriptTransferTarget& parent);
bool IsSerializableRecordClass(ScriptClass* klass);

// The reference in a field slot, and a store through the collector's barrier.
ScriptObject* ReadScriptReferenceAt(const char* address);
void StoreScriptReferenceAt(char* address, ScriptObject* value);
// The object in a reference slot; a new default-constructed one when null
// (stored into the slot only with store).
ScriptObject* GetOrCreateReferenceAt(char* address, ScriptClass* klass, bool store);

// Iterates the elements of a sequence of records.
struct ScriptElementCursor
{
    ScriptSequencePair* pair = nullptr;
    bool elementsAreValues = false;
    int32_t elementSize = 0;
    uint32_t index = 0;
    ScriptClass* elementClass = nullptr;
    ScriptTransferTarget target;
    ScriptStepCursor steps;
};
void InitElementCursor(ScriptElementCursor& out, ScriptSequencePair& pair, ScriptClass* elementClass,
                       ScriptStepCursor nested);
void PrepareElementTarget(ScriptElementCursor& cursor);

// Conversions between managed arrays and native vectors. Those that fill a
// managed array replace the pair's array by a new one of the vector's length
// when the lengths differ. A threaded pass (run off the main thread) resolves
// the ids through the object store's thread-safe look-up.
void CopyInstanceIdsToScriptArray(const InstanceId* ids, uint32_t count, ScriptSequencePair& pair,
                                  ScriptClass* elementClass, bool threaded = false);
// A null element, and one whose native object is gone, gives 0.
void CopyScriptArrayToInstanceIds(const ScriptSequencePair& pair, DynamicArray<InstanceId>& ids);
// The array of the pair, or a new one of count elements of the class.
void ResizeScriptSequence(ScriptSequencePair& pair, uint32_t count, ScriptClass* elementClass);

// Where a sequence field keeps its {array, count}: the field's slot, and for a
// list field the list with the offsets of its item array and size.
struct ScriptArrayFieldRecord
{
    char* slot = nullptr;
    ScriptObject* list = nullptr;
    uint32_t itemsOffset = 0;
    uint32_t sizeOffset = 0;
};
// The field's array and its length, or a list's item array and size (count -1
// without an array). A null list field gets a new list when create is set.
ScriptSequencePair GetScriptArrayField(ScriptArrayFieldRecord& out, const ScriptStepData& data,
                                       const ScriptTransferTarget& target, bool create);
// Stores the array back into the field; for a list also its count. Nothing
// without an array.
void SetScriptArrayField(const ScriptArrayFieldRecord& record, const ScriptSequencePair& pair, bool isList);

// ---- programs -----------------------------------------------------------------------------------

// An extra program builder: (class, the cache being built, context word).
struct ScriptTransferCache;
using ScriptTransferBuilder = void (*)(ScriptClass* klass, ScriptTransferCache& cache, void* context);

struct ScriptTransferCache
{
    static constexpr int kCapacity = 9;
    struct Entry
    {
        uint16_t passCode = 0;
        ScriptTransferStepList* steps = nullptr;
    };
    Entry entries[kCapacity];
    int32_t count = 0;

    // False when the cache is full (the list is then the caller's to free).
    bool Add(uint16_t passCode, ScriptTransferStepList* steps);
};
void FreeScriptTransferCache(void* cache);

void RegisterScriptTransferBuilder(ScriptTransferBuilder builder);
void UnregisterScriptTransferBuilder(ScriptTransferBuilder builder);

// The record's program for the pass, building the record's cache on first
// use; null without a record and for a pass the cache does not hold.
const ScriptTransferStepList* GetScriptTransferCommands(ScriptClassRecord* record, uint16_t passCode);
// A new program of the pass for the class.
ScriptTransferStepList* BuildScriptTransferProgram(uint16_t passCode, ScriptClass* klass);

// The pass of a serializer type.
class BinaryReader;
class SwappedBinaryReader;
class BinaryWriter;
class LayoutTreeReader;
class TypeLayoutBuilder;
class ReferenceRemapper;
void TransferScriptFields(BinaryReader& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
void TransferScriptFields(SwappedBinaryReader& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record);
void TransferScriptFields(BinaryWriter& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
void TransferScriptFields(LayoutTreeReader& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record);
void TransferScriptFields(TypeLayoutBuilder& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record);
void TransferScriptFields(ReferenceRemapper& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record);

// Installs the component's field-transfer hooks and the record's cache release.
void InstallScriptFieldTransfers(bool install);

// The object-reference type name of a class: "ORef<$" + name + ">".
constexpr const char* kScriptObjectRefTypePrefix = "ORef<$";
constexpr const char* kScriptObjectRefFallbackTypeName = "ORef<$Object>";
