/*
 * Runs flat programs of transfer steps over a script object's fields and supplies the pieces such
 * programs are built from. The run loop moves a shared cursor past a step before calling its
 * routine, so a routine can claim the steps behind it as its own nested program. Targets say where
 * the current record's storage lies, either a managed object or a value inline in one, and the
 * resolve functions derive a child's target from its parent's. Element cursors do the same for
 * sequences, rewinding one nested program for each element.
 */
#include "script/manager/ScriptTransferSteps.h"

#include "core/log/LogMessage.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "script/manager/ScriptManager.h"

#include <cstring>

// ---- running --------------------------------------------------------------------------------------

void RunTransferSteps(ScriptStepCursor cursor, void* serializer, const ScriptTransferTarget& target)
{
    ScriptTransferContext context;
    context.target = target;
    context.cursor = &cursor;
    context.serializer = serializer;
    // The cursor is read again on each turn because a routine may move it. If step 0 carries a
    // nestedCount of 3, next is 1 when its routine starts; TakeFollowing(3) moves it to 4, and the
    // loop goes on there.
    while (cursor.next != cursor.end)
    {
        const ScriptTransferStep& step = *cursor.next;
        ++cursor.next;
        cursor.remaining = uint32_t(cursor.end - cursor.next);
        step.routine(step, context);
    }
}

void RunTransferSteps(const ScriptTransferStepList& list, void* serializer, const ScriptTransferTarget& target)
{
    const ScriptTransferStep* first = list.steps.data();
    RunTransferSteps(ScriptStepCursor{first, first, first + list.steps.size(), list.steps.size()}, serializer,
                     target);
}

void AppendTransferStep(ScriptTransferStepList& list, const ScriptTransferStep& step)
{
    DynamicArray<ScriptTransferStep>& steps = list.steps;
    // Capacity doubles when full (1, 2, 4, 8), so building a long program step by step reallocates
    // rarely.
    if (steps.size() == steps.capacity())
        steps.Reserve(steps.capacity() == 0 ? 1 : steps.capacity() * 2);
    steps.PushBack(step);
}

void AppendTransferSteps(ScriptTransferStepList& list, const ScriptTransferStepList& other)
{
    // other must be a different list, since appending grows the array being walked.
    for (const ScriptTransferStep& step : other.steps)
        AppendTransferStep(list, step);
}

void DescribeFieldForSteps(ScriptStepData& out, const ScriptFieldDescriptor& descriptor)
{
    out.field = descriptor.field;
    out.fieldName = GetScriptFieldName(descriptor.field);
    out.fieldClass = GetScriptFieldClass(descriptor.field);
    out.fieldKind = GetScriptTypeKind(GetScriptFieldType(descriptor.field));
    out.fieldOffset = GetScriptFieldOffset(descriptor.field);
    out.typeName = GetScriptClassName(out.fieldClass);
    out.metaFlags = descriptor.metaFlags;
    // For a plain field these two describe the field's own type; ResolveNestedFieldTarget reads
    // elementKind to tell an inline value from a reference.
    out.elementClass = descriptor.typeClass;
    out.elementKind = descriptor.typeKind;
}

void AddOverrideCallStep(ScriptClass* klass, ScriptMethodRef interfaceMethod, ScriptStepRoutine routine,
                         ScriptTransferStepList& list, uint8_t flagA, uint8_t flagB)
{
    if (interfaceMethod.IsNull())
        return;
    // Only for the look-up: no constructor runs.
    ScriptObject* probe = NewScriptObject(klass);
    if (!probe)
        return;
    const ScriptMethodRef method = GetVirtualScriptMethod(probe, interfaceMethod);
    if (method.IsNull())
        return;
    ScriptTransferStep step;
    step.routine = routine;
    step.data.method = method;
    step.data.flagA = flagA;
    step.data.flagB = flagB;
    AppendTransferStep(list, step);
}

void AppendStepWithNested(ScriptTransferStepList& list, ScriptTransferStep step, const ScriptTransferStepList& nested)
{
    // nested is already flat, so its size also counts deeper levels. A record with two plain
    // fields and an inner record of three gets 2 + (1 + 3) = 6.
    step.data.nestedCount = nested.steps.size();
    AppendTransferStep(list, step);
    AppendTransferSteps(list, nested);
}

bool IsScriptSequenceField(const ScriptFieldDescriptor& descriptor)
{
    return descriptor.typeKind == kScriptTypeSingleDimensionArray ||
           (descriptor.typeKind == kScriptTypeGenericInstance && IsScriptListClass(descriptor.typeClass));
}

bool FindSequenceElements(ScriptSequenceElements& out, const ScriptFieldDescriptor& descriptor)
{
    const bool isList = descriptor.typeKind == kScriptTypeGenericInstance && IsScriptListClass(descriptor.typeClass);
    ScriptField* items = isList ? GetScriptListItemsField(descriptor.typeClass) : nullptr;
    // An array field's type is itself the array class, while a list has to be followed to its item
    // array field first. A list without that field ends in the false return, with out untouched.
    ScriptClass* arrayClass = isList ? (items ? GetScriptFieldClass(items) : nullptr) : descriptor.typeClass;
    ScriptClass* elementClass = arrayClass ? GetScriptRuntimeApi().GetElementClass(arrayClass) : nullptr;
    if (!elementClass)
        return false;
    out.itemsField = items;
    out.elementClass = elementClass;
    out.elementKind = GetScriptTypeKind(GetScriptClassType(elementClass));
    return true;
}

void DescribeSequenceFieldForSteps(ScriptStepData& out, const ScriptFieldDescriptor& descriptor,
                                   const ScriptSequenceElements& elements)
{
    // Has to come first: it fills the element members with the sequence's own type, which the
    // lines below replace.
    DescribeFieldForSteps(out, descriptor);
    out.elementClass = elements.elementClass;
    out.elementKind = elements.elementKind;
    out.itemsField = elements.itemsField;
}

// ---- references in slots --------------------------------------------------------------------------

ScriptObject* ReadScriptReferenceAt(const char* address)
{
    ScriptObject* value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

void StoreScriptReferenceAt(char* address, ScriptObject* value)
{
    StoreScriptReference(reinterpret_cast<ScriptObject**>(address), value);
}

ScriptObject* GetOrCreateReferenceAt(char* address, ScriptClass* klass, bool store)
{
    ScriptObject* object = ReadScriptReferenceAt(address);
    if (object)
        return object;
    object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    RunDefaultConstructor(object);
    // The slot receives the object after its constructor has run. Without store the slot stays
    // null, and a second call makes another object.
    if (store)
        StoreScriptReferenceAt(address, object);
    return object;
}

// ---- targets --------------------------------------------------------------------------------------

ScriptTransferTarget ResolveReferenceFieldTarget(ScriptField*, uint32_t fieldOffset, ScriptClass* fieldClass,
                                                 const ScriptTransferTarget& parent, bool storeBack)
{
    if (!parent.base)
        return ScriptTransferTarget{};
    ScriptObject* object = GetOrCreateReferenceAt(parent.FieldAddress(fieldOffset), fieldClass, storeBack);
    // base is null here when no object could be made, so a null base must be expected even from a
    // parent that has one.
    return ScriptTransferTarget{true, reinterpret_cast<char*>(object), fieldClass, -1};
}

ScriptTransferTarget ResolveNestedFieldTarget(const ScriptStepData& data, const ScriptTransferTarget& parent)
{
    if (!parent.base)
    {
        // A pass without an instance (a layout): an object only to describe.
        char* base = data.elementKind == kScriptTypeValueType
                         ? nullptr
                         : reinterpret_cast<char*>(NewScriptObject(data.fieldClass));
        return ScriptTransferTarget{true, base, data.fieldClass, -1};
    }
    if (data.elementKind == kScriptTypeValueType)
    {
        // An inline parent's own offset is added and one header taken off. With a 16-byte header,
        // a value at field offset 20 inside a parent stored at 24 starts at 20 + 24 - 16 = 28.
        intptr_t offset = intptr_t(data.fieldOffset);
        if (!parent.isObject)
            offset += parent.offset - intptr_t(kScriptObjectHeaderSize);
        return ScriptTransferTarget{false, parent.base, data.fieldClass, offset};
    }
    return ResolveReferenceFieldTarget(data.field, data.fieldOffset, data.fieldClass, parent, true);
}

bool IsSerializableRecordClass(ScriptClass* klass)
{
    if (!klass || (GetScriptClassFlags(klass) & kScriptTypeSerializable) == 0)
        return false;
    if (ScriptClassIsAbstract(klass) || ScriptClassIsInterface(klass))
        return false;
    ScriptImage* image = GetScriptClassImage(klass);
    // Core library classes are refused even when flagged serializable; others must come from an
    // image the manager knows.
    if (image == GetCoreScriptImage())
        return false;
    ScriptManager* manager = GetScriptManagerObject();
    return manager && manager->IndexOfImage(image) != -1;
}

// ---- element cursors ------------------------------------------------------------------------------

void InitElementCursor(ScriptElementCursor& out, ScriptSequencePair& pair, ScriptClass* elementClass,
                       ScriptStepCursor nested)
{
    out.pair = &pair;
    out.elementClass = elementClass;
    out.elementsAreValues = ScriptClassIsValueType(elementClass);
    out.elementSize = out.elementsAreValues ? GetScriptClassElementSize(elementClass) : int32_t(kScriptReferenceSize);
    out.index = 0;
    out.target = ScriptTransferTarget{};
    out.steps = nested;
}

void PrepareElementTarget(ScriptElementCursor& cursor)
{
    // Rewound so that this element runs the nested steps from the first one again.
    cursor.steps.next = cursor.steps.first;
    cursor.steps.remaining = uint32_t(cursor.steps.end - cursor.steps.first);
    ScriptObject* array = cursor.pair->array;
    if (cursor.elementsAreValues)
    {
        // The array object is the base, so the offset includes the array's own header. With
        // 12-byte elements, index 3 starts 36 bytes into the data.
        cursor.target = ScriptTransferTarget{false, reinterpret_cast<char*>(array), cursor.elementClass,
                                             intptr_t(kScriptArrayDataOffset) +
                                                 intptr_t(cursor.index) * cursor.elementSize};
        return;
    }
    char* slot = reinterpret_cast<char*>(ScriptArrayElementRefAddress(array, cursor.index));
    // A null element is filled with a new object stored into the array, so the nested steps have
    // something to work on.
    ScriptObject* element = GetOrCreateReferenceAt(slot, cursor.elementClass, true);
    cursor.target = ScriptTransferTarget{true, reinterpret_cast<char*>(element), cursor.elementClass, -1};
}
