/*
 * Sorts managed classes into script kinds, binds their methods to entry points and messages, and
 * counts the users of the resulting records. CreateScriptClassRecord classifies the class first
 * and, for the two usable kinds, goes on to the method table, the remote-call reports, the default
 * order and the flags. BuildMethodTable picks one method per name and passes it through a slot's
 * validator, the default signature rule or ValidateMessageMethod; a refused method leaves a null
 * entry. The table is filled once, so validators and the remote-call reporter must be installed
 * before a class's record is built. A record's first reference stands for the script manager's
 * map.
 */
#include "script/manager/ScriptClassRecord.h"

#include "core/containers/StringArray.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

namespace
{

// Returns the class of a core table entry, read when a validator runs (the
// table is rebuilt with every load).
using ScriptClassFinder = ScriptClass* (*)();

ScriptClass* TextureClassOfTable()
{
    return CoreScriptClasses().TextureClass;
}
// Data for entry 13, whose method needs two parameters that each accept the texture class.
const ScriptClassFinder kTwoTextures[2] = {&TextureClassOfTable, &TextureClassOfTable};

// Indexed by entry number, so the order is part of the table layout: Tick is 0, Begin is 12,
// StateMachineLeft is 28. A name moved without its slot in s_Slots and its ScriptEntry constant
// would bind methods to the wrong entry. Names are matched exactly, case included.
const char* const kEntryNames[kScriptFixedEntryCount] = {
    "Tick",           "LateTick",         "FixedTick",       "Wake",          "EarlyWake",
    "BecameVisible",  "BecameInvisible",  "CameraTick",      "Enabled",       "Disabled",
    "DisabledLate",   "BeginLate",        "Begin",           "RenderImage",   "Moved",
    "Gui",            "CollisionEntered", "CollisionStayed", "CollisionLeft", "Destroyed",
    "AudioFilterRead", "Validate",        "StateEntered",    "StateUpdated",  "StateLeft",
    "StateMoved",     "StatePose",        "StateMachineEntered", "StateMachineLeft",
};

// How one fixed entry checks its method. Without a validator the default rule of BuildMethodTable
// applies: no parameters, and a coroutine only for the begin entries.
struct EntrySlot
{
    ScriptEntryValidator validator;
    // Kept as a bare pointer and not owned, so it must stay valid as long as the slot holds it.
    // Its layout is agreed between the validator and whoever installs it.
    const void* data;
};

// Positions follow kEntryNames: 13 blanks for entries 0 to 12, then RenderImage at 13, Moved at
// 14, the collision entries at 16 to 18 and AudioFilterRead at 20. Entries 21 to 28 start without
// a validator, so a method there that takes parameters is refused until SetScriptEntryValidator
// supplies one.
EntrySlot s_Slots[kScriptFixedEntryCount] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {&ValidateTwoClassParameters, kTwoTextures},
    {&ValidateEntry14Parameters, nullptr},
    {},
    {&ValidateEntry53Parameter, nullptr},
    {&ValidateEntry53Parameter, nullptr},
    {&ValidateEntry53Parameter, nullptr},
    {},
    {&ValidateFloatArrayAndIntParameters, nullptr},
    {}, {}, {}, {}, {}, {}, {}, {},
};
// The entry whose validator runs now: the data of the N-class forms.
int32_t s_ValidatingEntry = -1;
RemoteCallReporter s_RemoteCallReporter = nullptr;
void (*s_ReleaseTransferPrograms)(void*) = nullptr;

int32_t ManagerInstanceId(ScriptManager* manager)
{
    return manager ? manager->GetInstanceId() : 0;
}

// Room for one message of a record; longer ones are cut.
constexpr size_t kRecordMessageSize = 2048;

void LogClassError(const char* text, int line, SceneObject* owner, ScriptManager* manager)
{
    LogMessage(text, 0, "", line, kScriptClassErrorMode, owner, ManagerInstanceId(manager));
}

// Turns a missing name into an empty string, because the result is handed to snprintf for a %s,
// where null is undefined.
const char* NameOf(ScriptClass* klass)
{
    const char* name = GetScriptClassName(klass);
    return name ? name : "";
}

ScriptClass* ParameterClass(ScriptMethod* method, int32_t index)
{
    ScriptType* type = GetScriptMethodParamType(method, index);
    return type ? GetScriptTypeClass(type) : nullptr;
}

// Null without a manager; the validators then drop the rule that a parameter of the root class
// accepts anything.
ScriptClass* RootObjectClass(ScriptManager* manager)
{
    return manager ? manager->GetCommonClasses().RootObject() : nullptr;
}

// The class's methods and its bases' up to and including the engine-object base.
void CollectHierarchyMethods(ScriptClass* klass, DynamicArray<ScriptMethodRef>& out)
{
    // If the table holds no engine-object class, nothing in the walk equals it and the loop runs
    // on to the topmost base.
    ScriptClass* outermost = CoreScriptClasses().EngineObjectClass;
    for (ScriptClass* current = klass; current; current = GetScriptParentClass(current))
    {
        CollectScriptMethods(current, out);
        if (current == outermost)
            break;
    }
}

// Orders by text and not by address. The map's keys come from method metadata while the look-ups
// use literals and registry names, so comparing pointers would miss equal names.
struct NameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using MethodsByName =
    std::map<const char*, ScriptMethodRef, NameLess,
             StandardAllocator<std::pair<const char* const, ScriptMethodRef>, kScriptClassRecordCategory>>;

// Only warns. The caller still validates the method afterwards, so a handler with a bad signature
// gets both this warning and an error.
void WarnIfSpecialMessageName(const char* messageName, ScriptClass* klass, SceneObject* owner)
{
    if (std::strcmp(messageName, kSpecialScriptMessageName) != 0)
        return;
    char text[kRecordMessageSize];
    std::snprintf(text, sizeof text,
                  "The script class %s handles the message %s, which scripts receive with the scene's build index "
                  "since engine version %d.",
                  NameOf(klass), messageName, kSpecialScriptMessageNumber);
    LogMessage(text, 0, "", kSpecialMessageLine, kScriptClassWarningMode, owner);
}

void BuildMethodTable(ScriptClassRecord& record, SceneObject* owner)
{
    ScriptManager* manager = GetScriptManagerObject();
    const MessageRegistry& messages = GetMessageRegistry();
    const int32_t messageCount = messages.GetMessageCount();
    if (!record.methods.ResizeUninitialized(uint32_t(kScriptFixedEntryCount + messageCount)))
        return;
    // The resize leaves new elements unset, and the loops below skip entries that have no matching
    // method. Without this pass those entries would hold garbage instead of the null reference.
    for (ScriptMethodRef& entry : record.methods)
        entry = ScriptMethodRef{};

    DynamicArray<ScriptMethodRef> collected(kScriptMethodTableCategory);
    CollectHierarchyMethods(record.klass, collected);
    // Walked backwards, so the most derived class's method of a name, and the
    // first of that name within one class, is the one that stays.
    MethodsByName byName;
    for (uint32_t i = collected.size(); i-- > 0;)
    {
        const ScriptMethodRef method = collected[i];
        // Static methods are dropped before the name is stored, so a static method in a derived
        // class does not hide an instance method of the same name in a base.
        if (method.IsNull() || !method.hasThis)
            continue;
        // A later write replaces an earlier one: with the derived class's Tick at index 0 and a
        // base's Tick at index 7, index 7 is stored first and index 0 then overwrites it.
        if (const char* name = GetScriptMethodName(method.method))
            byName[name] = method;
    }

    for (int32_t entry = 0; entry < kScriptFixedEntryCount; ++entry)
    {
        const char* name = kEntryNames[entry];
        const auto found = name ? byName.find(name) : byName.end();
        if (found == byName.end())
            continue;
        const ScriptMethodRef method = found->second;
        ScriptMethodRef kept{};
        // A validator decides alone. The parameter count and coroutine checks in the branches
        // below do not run for its entry, so it has to cover whatever matters there.
        if (ScriptEntryValidator validator = s_Slots[entry].validator)
        {
            // ValidateWithEntryClasses finds its data through this number. The previous value is
            // put back afterwards, so a table build nested inside a validator leaves the outer
            // one's number intact, and the value is -1 again once the outermost call ends.
            const int32_t outer = s_ValidatingEntry;
            s_ValidatingEntry = entry;
            kept = validator(method, record.klass, owner);
            s_ValidatingEntry = outer;
        }
        else if (GetScriptMethodParamCount(method.method) != 0)
        {
            char text[kRecordMessageSize];
            std::snprintf(text, sizeof text, "The script method %s.%s must not take parameters; it is not called.",
                          NameOf(record.klass), name);
            LogClassError(text, kScriptEntryRefusedLine, owner, manager);
        }
        else if (MethodReturnsEnumerator(method))
        {
            // Entries 11 and 12 may be coroutines. For 5 and 6 the method is dropped without a
            // message; for the other entries that reach this point it is dropped with an error.
            if (entry == kScriptEntrySecondBegin || entry == kScriptEntryBegin)
            {
                kept = method;
            }
            else if (entry != 5 && entry != 6)
            {
                char text[kRecordMessageSize];
                std::snprintf(text, sizeof text, "The script method %s.%s cannot be a coroutine; it is not called.",
                              NameOf(record.klass), name);
                LogClassError(text, kScriptEntryRefusedLine, owner, manager);
            }
        }
        else
        {
            kept = method;
        }
        record.methods[uint32_t(entry)] = kept;
    }

    for (int32_t j = 0; j < messageCount; ++j)
    {
        const MessageDescriptor descriptor = messages.GetMessage(j);
        // Messages without the default-handled flag get no method here even if the class has one
        // of that name; their entry stays null.
        if (!(descriptor.flags & kMessageDefaultHandled) || !descriptor.name)
            continue;
        const auto found = byName.find(descriptor.name);
        if (found == byName.end())
            continue;
        WarnIfSpecialMessageName(descriptor.name, record.klass, owner);
        // Messages follow the 29 fixed entries, so message 3 lands in entry 32. The position comes
        // from the registry's index, which must therefore not change while records exist.
        if (ValidateMessageMethod(found->second, j, owner, manager))
            record.methods[uint32_t(kScriptFixedEntryCount + j)] = found->second;
    }
}

// Works on the raw list and not on the one-per-name map, so a name that carries the attribute in
// both a class and its base is reported once for each. Does nothing until a reporter is installed
// and the attribute class is known.
void ReportRemoteCallMethods(ScriptClass* klass)
{
    ScriptClass* attribute = CoreScriptClasses().RemoteCallAttribute;
    if (!s_RemoteCallReporter || !attribute)
        return;
    DynamicArray<ScriptMethodRef> collected(kScriptMethodTableCategory);
    CollectHierarchyMethods(klass, collected);
    for (const ScriptMethodRef& method : collected)
    {
        if (!method.IsNull() && method.hasThis && ScriptMethodHasAttribute(method, attribute))
            s_RemoteCallReporter(GetScriptMethodName(method.method));
    }
}

// The order the class declares, from the engine assembly's helper; 0 without one.
int32_t DefaultExecutionOrder(ScriptClass* klass)
{
    const ScriptMethodRef helper = CoreScriptClasses().DefaultExecutionOrderMethod;
    ScriptObject* type = GetScriptTypeObject(klass);
    if (helper.IsNull() || !type)
        return 0;
    // The helper is called without an instance and takes the class's type object as its one
    // argument.
    void* arguments[] = {type};
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = InvokeScriptMethod(helper, nullptr, arguments, &exception);
    if (exception || !boxed)
        return 0;
    // The result comes back boxed: the integer lies directly behind the object header, so four
    // bytes are copied from there. An exception or a null result has already ended in order 0.
    int32_t order = 0;
    std::memcpy(&order, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof order);
    return order;
}

// The expected class names, separated; cut at the buffer's end.
void ExpectedClassList(char* out, size_t capacity, ScriptClass* const* expected, int32_t count)
{
    size_t used = 0;
    out[0] = 0;
    for (int32_t i = 0; i < count && used < capacity; ++i)
    {
        // snprintf returns the length it wanted, not the length it wrote. With 1020 of 1024 bytes
        // used and 12 more wanted, the text is cut and still terminated, used becomes 1032, and
        // the loop condition stops before capacity - used could wrap around.
        const int written = std::snprintf(out + used, capacity - used, "%s%s", i ? kExpectedClassSeparator : "",
                                          expected[i] ? NameOf(expected[i]) : "?");
        if (written < 0)
            break;
        used += size_t(written);
    }
}

ScriptMethodRef ValidateAgainst(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner,
                                ScriptClass* const* expected, int32_t count)
{
    return ValidateMethodParameters(method, klass, expected, count, owner, GetScriptManagerObject())
               ? method
               : ScriptMethodRef{};
}

// Validates against N classes named by the current entry's data. The data is read as an array of
// at least N ScriptClassFinder functions; a shorter array would be read past its end. Outside a
// table build the entry is -1 and there is no data.
template <int N>
ScriptMethodRef ValidateWithEntryClasses(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    const void* data = s_ValidatingEntry >= 0 ? s_Slots[s_ValidatingEntry].data : nullptr;
    const auto* finders = static_cast<const ScriptClassFinder*>(data);
    ScriptClass* expected[N] = {};
    // The finders run at each validation and their results are not kept, so the classes come from
    // the core table as it is now, even after a reload has rebuilt it.
    for (int i = 0; i < N && finders; ++i)
        expected[i] = finders[i] ? finders[i]() : nullptr;
    return ValidateAgainst(method, klass, owner, expected, N);
}

} // namespace

const char* GetScriptEntryName(int32_t entry)
{
    return uint32_t(entry) < uint32_t(kScriptFixedEntryCount) ? kEntryNames[entry] : nullptr;
}

// An entry outside 0 to 28 is ignored; the unsigned comparison also catches negative numbers.
// Records that already exist keep the methods chosen under the previous validator.
void SetScriptEntryValidator(int32_t entry, ScriptEntryValidator validator, const void* expected)
{
    if (uint32_t(entry) < uint32_t(kScriptFixedEntryCount))
        s_Slots[entry] = EntrySlot{validator, expected};
}

ScriptEntryValidator GetScriptEntryValidator(int32_t entry)
{
    return uint32_t(entry) < uint32_t(kScriptFixedEntryCount) ? s_Slots[entry].validator : nullptr;
}

const void* GetScriptEntryValidatorData(int32_t entry)
{
    return uint32_t(entry) < uint32_t(kScriptFixedEntryCount) ? s_Slots[entry].data : nullptr;
}

void SetRemoteCallReporter(RemoteCallReporter reporter)
{
    s_RemoteCallReporter = reporter;
}

void SetScriptTransferProgramRelease(void (*release)(void* programs))
{
    s_ReleaseTransferPrograms = release;
}

// Compares for the exact enumerator class, so a method declared to return a type that merely
// implements or derives from it does not count as a coroutine. Without a manager the answer is
// false.
bool MethodReturnsEnumerator(ScriptMethodRef method)
{
    ScriptManager* manager = GetScriptManagerObject();
    if (method.IsNull() || !manager || !manager->GetCommonClasses().Enumerator())
        return false;
    ScriptType* type = GetScriptMethodReturnType(method.method);
    return type && GetScriptTypeClass(type) == manager->GetCommonClasses().Enumerator();
}

bool ValidateMethodParameters(ScriptMethodRef method, ScriptClass* klass, ScriptClass* const* expected,
                              int32_t count, SceneObject* owner, ScriptManager* manager)
{
    const char* methodName = GetScriptMethodName(method.method);
    // The problem text opens a parenthesis that the format string closes after the class list. The
    // list gets half the message size so that the names around it still have room.
    auto refuse = [&](const char* problem) {
        char list[kRecordMessageSize / 2];
        ExpectedClassList(list, sizeof list, expected, count);
        char text[kRecordMessageSize];
        std::snprintf(text, sizeof text, "The script method %s.%s%s%s); it is not called.", NameOf(klass),
                      methodName ? methodName : "", problem, list);
        LogClassError(text, kScriptParameterMismatchLine, owner, manager);
        return false;
    };
    if (int32_t(GetScriptMethodParamCount(method.method)) != count)
        return refuse(" has the wrong number of parameters (expected: ");
    ScriptClass* root = RootObjectClass(manager);
    for (int32_t i = 0; i < count; ++i)
    {
        ScriptClass* parameter = ParameterClass(method.method, i);
        // The test asks whether the expected class fits into the parameter, not the reverse: a
        // method may declare a base of what it will be handed, but not something more derived. The
        // root object class takes anything.
        const bool accepted =
            parameter && ((root && parameter == root) || ScriptClassIsSubclassOf(expected[i], parameter));
        if (!accepted)
            return refuse(" has a parameter of the wrong class (expected: ");
    }
    return true;
}

// Decides whether a method can receive a message, trying the cheap and general rules first. A
// method without parameters passes whatever the message carries; one with a single parameter
// passes as soon as one of the type rules below accepts it.
bool ValidateMessageMethod(ScriptMethodRef method, int32_t messageIndex, SceneObject* owner, ScriptManager* manager)
{
    const MessageRegistry& messages = GetMessageRegistry();
    const char* messageName = messages.GetMessageName(messageIndex);
    ScriptClass* klass = GetScriptMethodClass(method.method);
    auto refuse = [&](const char* problem, const char* expected) {
        char text[kRecordMessageSize];
        std::snprintf(text, sizeof text, "The script method %s.%s%s%s", NameOf(klass),
                      messageName ? messageName : "", problem, expected ? expected : "");
        LogClassError(text, kScriptMessageRefusedLine, owner, manager);
        return false;
    };
    const uint32_t parameterCount = GetScriptMethodParamCount(method.method);
    if (parameterCount > 1)
        return refuse(" takes more than one parameter; it is not called.", nullptr);
    if (parameterCount == 0)
        return true;
    const TypeInfo* type = messages.GetMessageArgumentType(messageIndex);
    if (!type)
        return refuse(" takes a parameter, but the message carries no data; it is not called.", nullptr);

    ScriptClass* parameter = ParameterClass(method.method, 0);
    // First rule: the engine's script class that bears the name of the message's native type is
    // exactly the parameter's class.
    if (type->name && parameter &&
        FindScriptClassByName(kEngineAssemblyFileName, kEngineScriptNamespace, type->name) == parameter)
        return true;
    ScriptClass* root = RootObjectClass(manager);
    if (root && parameter == root)
        return true;
    // Below the built-in range the parameter's native type may be the message's type or one
    // derived from it. From kFirstBuiltinClassId upward there is no such leeway: the mapped type
    // must be the same descriptor.
    if (type->persistentClassId < kFirstBuiltinClassId)
    {
        const TypeInfo* native = FindNativeTypeForScriptClass(parameter);
        if (native && (native == type || native->IsDerivedFrom(type)))
            return true;
    }
    else if (parameter && FindNativeTypeInMap(parameter) == type)
    {
        return true;
    }
    // Data of a descriptor outside the class tree (a built-in type with no
    // parent) is accepted as it is.
    if (!type->parent)
        return true;
    refuse(" takes a parameter of the wrong class; expected ", type->name ? type->name : "?");
    return false;
}

// Accepts a short form with the vector alone and a long form with vector and collision. Any count
// other than 1 is checked against the long form, so a method with 0 or 3 parameters is refused
// with both classes listed.
ScriptMethodRef ValidateEntry14Parameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    const CoreScriptClassTable& table = CoreScriptClasses();
    ScriptClass* const expected[2] = {table.Vector3Class, table.CollisionClass};
    const int32_t count = GetScriptMethodParamCount(method.method) == 1 ? 1 : 2;
    return ValidateAgainst(method, klass, owner, expected, count);
}

ScriptMethodRef ValidateEntry53Parameter(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    ScriptClass* const expected[1] = {CoreScriptClasses().CollisionClass};
    return ValidateAgainst(method, klass, owner, expected, 1);
}

ScriptMethodRef ValidateEntry68Parameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    ScriptClass* const expected[2] = {CoreScriptClasses().TouchClass, CoreScriptClasses().TouchClass};
    return ValidateAgainst(method, klass, owner, expected, 2);
}

// The expected classes come from the manager's common classes and not from the core table, so this
// check depends on the manager being there.
ScriptMethodRef ValidateFloatArrayAndIntParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* const expected[2] = {manager ? manager->GetCommonClasses().floatArray : nullptr,
                                      manager ? manager->GetCommonClasses().Int32() : nullptr};
    return ValidateAgainst(method, klass, owner, expected, 2);
}

ScriptMethodRef ValidateTwoClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    return ValidateWithEntryClasses<2>(method, klass, owner);
}

ScriptMethodRef ValidateThreeClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    return ValidateWithEntryClasses<3>(method, klass, owner);
}

ScriptMethodRef ValidateFourClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    return ValidateWithEntryClasses<4>(method, klass, owner);
}

// Returns null when the allocation fails. The owner serves only as the context of logged messages
// and is not stored in the record.
ScriptClassRecord* CreateScriptClassRecord(ScriptClass* klass, SceneObject* owner, int32_t executionOrder)
{
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ScriptClassRecord)), 16, kScriptClassRecordCategory, 0,
                                          __FILE__, __LINE__);
    if (!block)
        return nullptr;
    // Built in place in tagged memory, so Release must run the destructor itself and free the
    // block under the same category.
    auto* record = new (block) ScriptClassRecord();
    record->klass = klass;
    record->key = klass;
    record->executionOrder = executionOrder;

    const CoreScriptClassTable& table = CoreScriptClasses();
    // The order of the tests matters. Null comes first because the others query the class, and
    // abstract and generic come before the base classes, so an abstract component class is
    // kScriptKindAbstract and not kScriptKindComponent.
    if (!klass)
        record->kind = kScriptKindNoClass;
    else if (ScriptClassIsAbstract(klass))
        record->kind = kScriptKindAbstract;
    else if (ScriptClassIsGenericDefinition(klass) || ScriptClassIsGenericInstance(klass))
        record->kind = kScriptKindGeneric;
    else if (table.ComponentScriptClass && ScriptClassIsSubclassOf(klass, table.ComponentScriptClass))
        record->kind = kScriptKindComponent;
    else if (table.NonComponentScriptClass && ScriptClassIsSubclassOf(klass, table.NonComponentScriptClass))
        record->kind = kScriptKindData;
    else
        record->kind = kScriptKindNotAScript;
    // Unusable kinds stop here with an empty table, for which Method() returns the null reference
    // at any entry.
    if (record->kind != kScriptKindComponent && record->kind != kScriptKindData)
        return record;

    BuildMethodTable(*record, owner);
    ReportRemoteCallMethods(klass);
    // Zero means no order was given, so the class's declared order is asked for. A caller cannot
    // force 0 on a class that declares another order this way.
    if (record->executionOrder == 0)
        record->executionOrder = DefaultExecutionOrder(klass);
    record->restricted = table.RestrictedScriptClass && ScriptClassIsSubclassOf(klass, table.RestrictedScriptClass);
    record->marked = table.MarkerAttribute && ScriptClassHasAttribute(klass, table.MarkerAttribute);
    return record;
}

// Neither path adds a reference: the caller has to call AddReference on the result before relying
// on it. Without a manager there is nothing to search, and each call makes a new record.
ScriptClassRecord* GetOrCreateScriptClassRecord(ScriptClass* klass, bool, SceneObject* owner, int32_t executionOrder)
{
    if (ScriptManager* manager = GetScriptManagerObject())
    {
        if (ScriptClassRecord* record = manager->FindClassRecord(klass))
        {
            // The record is shared, so a new order takes effect for all users of the class. Zero
            // leaves the present order alone.
            if (executionOrder != 0)
                record->executionOrder = executionOrder;
            return record;
        }
    }
    return CreateScriptClassRecord(klass, owner, executionOrder);
}

// The first call takes the count from 1 to 2 and enters the record in the map; later calls find
// the slot taken and change nothing there. The increment can be relaxed because it publishes no
// data.
void ScriptClassRecord::AddReference()
{
    referenceCount.fetch_add(1, std::memory_order_relaxed);
    if (ScriptManager* manager = GetScriptManagerObject())
        manager->AddClassRecord(this);
}

// With one user the count goes from 2 to 1, the manager drops the map's entry and calls Release
// again, and that call takes it from 1 to 0 and frees the record. With two users the first release
// goes from 3 to 2 and the record stays. Callers must not touch the record afterwards.
void ScriptClassRecord::Release()
{
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Must precede the destructor, since the programs are reached through a field of the
        // record.
        if (transferPrograms && s_ReleaseTransferPrograms)
            s_ReleaseTransferPrograms(transferPrograms);
        this->~ScriptClassRecord();
        FreeTagged(this, kScriptClassRecordCategory);
        return;
    }
    if (ScriptManager* manager = GetScriptManagerObject())
        manager->RemoveClassRecordIfLast(this);
    else if (referenceCount.load(std::memory_order_acquire) <= 1)
        Release(); // no map holds the first reference
}

// An empty result means the kind is usable, so callers can test the text itself. A null or empty
// class name is replaced by a placeholder.
String DescribeScriptClassKind(int32_t kind, const char* className)
{
    const char* name = className && *className ? className : kUnnamedScriptClassText;
    const char* format = nullptr;
    switch (kind)
    {
    case kScriptKindComponent:
    case kScriptKindData:
    case kScriptKindAttached:
        return String();
    case kScriptKindUndetermined:
        format = "The script class %s has not been looked at yet.";
        break;
    case kScriptKindNotAScript:
        format = "The class %s derives from neither script base class; it cannot be used as a script.";
        break;
    case kScriptKindUnloadable:
        format = "The script class %s could not be loaded.";
        break;
    case kScriptKindAbstract:
        format = "The script class %s is abstract; it cannot be instantiated.";
        break;
    case kScriptKindMismatch:
        format = "The script class %s does not match the file it is stored in.";
        break;
    case kScriptKindGeneric:
        format = "The script class %s is generic; generic classes cannot be used as scripts.";
        break;
    case kScriptKindNoClass:
    // Kinds not listed above end here too. The text names no class, so it is returned without
    // formatting.
    default:
        return String("The script's class cannot be found; check that the script compiles and its class name "
                      "matches.");
    }
    char text[kRecordMessageSize];
    std::snprintf(text, sizeof text, format, name);
    return String(text);
}

ScriptManagerBase::~ScriptManagerBase()
{
    // The map is emptied first, so that a release that finds other users left
    // looks it up in vain.
    ClassRecordMap records;
    records.swap(m_ClassRecords);
    for (auto& entry : records)
    {
        if (entry.second)
            entry.second->Release();
    }
}

// Uses find and not the index operator, so asking for an unknown class adds no empty entry to the
// map.
ScriptClassRecord* ScriptManagerBase::FindClassRecord(ScriptClass* klass) const
{
    const auto found = m_ClassRecords.find(klass);
    return found != m_ClassRecords.end() ? found->second : nullptr;
}

void ScriptManagerBase::AddClassRecord(ScriptClassRecord* record)
{
    if (!record)
        return;
    // The first record of a key wins. A second one for the same class stays outside the map, keeps
    // its own count and is freed through RemoveClassRecordIfLast like the others.
    ScriptClassRecord*& slot = m_ClassRecords[record->key];
    if (!slot)
        slot = record;
}

void ScriptManagerBase::RemoveClassRecordIfLast(ScriptClassRecord* record)
{
    if (!record || record->referenceCount.load(std::memory_order_acquire) > 1)
        return;
    // The remaining reference is the map's, or, for a record the map never
    // took (its key held another), nobody's: either way it goes now.
    const auto found = m_ClassRecords.find(record->key);
    // Comparing the pointer keeps a record that was never mapped from evicting the one that holds
    // its key. The erase comes before the final Release, so the map does not point to freed
    // memory.
    if (found != m_ClassRecords.end() && found->second == record)
        m_ClassRecords.erase(found);
    record->Release();
}
