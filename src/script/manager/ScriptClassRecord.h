#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptClasses.h"

#include <atomic>
#include <cstdint>

class SceneObject;
class ScriptManager;

// What the script components and script assets of one managed class share:
// the kind of script the class is, its methods for the fixed entry points and
// for every registered message, two flags that restrict how its components
// run, and its execution order. Built once per class; a wrong signature of an
// entry-point or message method is reported here and the method left out.

constexpr MemoryCategory kScriptClassRecordCategory = MemoryCategory(76);
constexpr MemoryCategory kScriptMethodTableCategory = MemoryCategory(68);

// The fixed entries of a method table; message i of the registry is entry
// kScriptFixedEntryCount + i.
constexpr int32_t kScriptFixedEntryCount = 29;
enum ScriptEntry : int32_t
{
    kScriptEntryPerFrame = 0,
    kScriptEntryAfterFrame = 1,
    kScriptEntryFixedStep = 2,
    kScriptEntryWake = 3,
    kScriptEntryFirstWake = 4,
    kScriptEntryCameraManager = 7,
    kScriptEntryEnable = 8,
    kScriptEntryDisable = 9,
    kScriptEntrySecondDisable = 10,
    kScriptEntrySecondBegin = 11,
    kScriptEntryBegin = 12,
    kScriptEntryCameraImage = 13,
    kScriptEntryGui = 15,
    kScriptEntryRemoval = 19,
    kScriptEntryAudioFilter = 20,
    kScriptEntryValidation = 21,
    kScriptEntryFirstAnimation = 22,
    kScriptEntryLastAnimation = 28,
};

// Kinds of a record.
constexpr int32_t kScriptKindComponent = 0;
constexpr int32_t kScriptKindData = 1;
constexpr int32_t kScriptKindAttached = 2;
constexpr int32_t kScriptKindUndetermined = -1;
constexpr int32_t kScriptKindNotAScript = -2;
constexpr int32_t kScriptKindUnloadable = -3;
constexpr int32_t kScriptKindAbstract = -4;
constexpr int32_t kScriptKindMismatch = -5;
constexpr int32_t kScriptKindGeneric = -6;
constexpr int32_t kScriptKindNoClass = -7;

// Log mode bits and source lines of the records' messages.
constexpr uint32_t kScriptClassErrorMode = 0x804;
constexpr uint32_t kScriptClassWarningMode = 0x200;
constexpr int kScriptEntryRefusedLine = 0x4a;
constexpr int kScriptMessageRefusedLine = 0x5e;
constexpr int kScriptParameterMismatchLine = 0x71;
constexpr int kSpecialMessageLine = 0x84;
// The message whose script handler is kept but warned about, and the number
// the warning names: the engine version since which scripts receive it with
// the scene's build index instead of the scene itself.
constexpr const char* kSpecialScriptMessageName = "SceneWasLoaded";
constexpr int32_t kSpecialScriptMessageNumber = 4;
// Names a class in DescribeScriptClassKind when its name is empty.
constexpr const char* kUnnamedScriptClassText = "Unnamed";
// Separates the expected class names in a parameter error.
constexpr const char* kExpectedClassSeparator = ", ";

// Refines or refuses the method found for a fixed entry: the method to keep,
// or the null reference.
using ScriptEntryValidator = ScriptMethodRef (*)(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
// Handed the name of every instance method that carries the remote-call attribute.
using RemoteCallReporter = void (*)(const char* methodName);

struct ScriptClassRecord
{
    std::atomic<int32_t> referenceCount{1};
    ScriptClass* klass = nullptr;
    DynamicArray<ScriptMethodRef> methods{kScriptMethodTableCategory};
    int32_t kind = kScriptKindUndetermined;
    ScriptClass* key = nullptr;
    uint8_t restricted = 0;
    uint8_t marked = 0;
    int32_t executionOrder = 0;
    // Owned; freed with the record through the installed release hook.
    std::atomic<void*> transferPrograms{nullptr};
    // The method replicated spawning calls on the class, looked up on first
    // need (null when the class has none).
    ScriptMethodRef spawnNotification{};
    uint8_t spawnNotificationLookedUp = 0;

    ScriptMethodRef Method(int32_t entry) const
    {
        return uint32_t(entry) < methods.size() ? methods[uint32_t(entry)] : ScriptMethodRef{};
    }
    // Enters the record in the script manager's map on the first user.
    void AddReference();
    // Frees the record with its last reference; the map's reference goes when
    // only the map holds it.
    void Release();
};

// The fixed entries' method names (null: the entry has none).
const char* GetScriptEntryName(int32_t entry);
// Installs a validator for a fixed entry (null removes it); expected is kept
// for the validator to read through GetScriptEntryValidatorData.
void SetScriptEntryValidator(int32_t entry, ScriptEntryValidator validator, const void* expected);
ScriptEntryValidator GetScriptEntryValidator(int32_t entry);
const void* GetScriptEntryValidatorData(int32_t entry);
void SetRemoteCallReporter(RemoteCallReporter reporter);
// How a record's field-transfer programs are freed; installed by their builder.
void SetScriptTransferProgramRelease(void (*release)(void* programs));

// A new record for the class, not in the map yet (count 1).
ScriptClassRecord* CreateScriptClassRecord(ScriptClass* klass, SceneObject* owner, int32_t executionOrder);
// The mapped record of the class (its order replaced by a non-zero one), else a new one.
ScriptClassRecord* GetOrCreateScriptClassRecord(ScriptClass* klass, bool flag, SceneObject* owner,
                                                int32_t executionOrder);
// The text a script component logs for a record of that kind; empty for usable kinds.
String DescribeScriptClassKind(int32_t kind, const char* className);

// True when the method has exactly count parameters, each of the root object
// class or of a class the expected one is or derives from; else one error
// listing the expected class names.
bool ValidateMethodParameters(ScriptMethodRef method, ScriptClass* klass, ScriptClass* const* expected,
                              int32_t count, SceneObject* owner, ScriptManager* manager);
bool ValidateMessageMethod(ScriptMethodRef method, int32_t messageIndex, SceneObject* owner, ScriptManager* manager);

// The fixed validators.
ScriptMethodRef ValidateEntry14Parameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef ValidateEntry53Parameter(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef ValidateEntry68Parameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef ValidateFloatArrayAndIntParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
// Forms whose expected classes come from the entry's validator data: an array
// of ScriptClass* const* (pointers to table words, read when validating).
ScriptMethodRef ValidateTwoClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef ValidateThreeClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef ValidateFourClassParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);

// True when the method returns the core library's enumerator interface.
bool MethodReturnsEnumerator(ScriptMethodRef method);
