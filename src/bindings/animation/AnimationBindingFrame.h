#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <cstdint>
#include <vector>

class ScriptClass;
class ScriptObject;
struct WeakHandle;

// What every animation binding shares: the cache of the managed classes the
// bindings make objects of, the receiver and node-handle checks, the boolean
// words, and the conversions of the value records that cross.

// The cached managed classes, by position. The first namespace holds the
// records and the animation classes, the graph namespace the node kinds.
enum AnimationScriptClassEntry : uint32_t
{
    kAnimationClassEvent = 0,
    kAnimationClassState = 1,
    kAnimationClassAnimator = 2,
    kAnimationClassClipWeight = 3,
    kAnimationClassParameter = 4,
    kAnimationClassStateInfo = 5,
    kAnimationClassClip = 6,
    kAnimationClassClipNode = 7,
    kAnimationClassLayerMixerNode = 8,
    kAnimationClassMixerNode = 9,
    kAnimationClassOffsetNode = 10,
    kAnimationClassControllerNode = 11,
    kAnimationClassNode = 12,
    kAnimationClassNodeHandle = 13,
    kAnimationClassRig = 14,
    kAnimationClassController = 15,
    kAnimationClassCount = 16,
};

struct AnimationBindingClasses
{
    ScriptClass* classes[kAnimationClassCount];
};

// Built on first use and registered with the script reload callbacks, so
// that a reload rebuilds it and an unload releases it. Never null after the
// first call (entries may be null when the assemblies lack a class).
AnimationBindingClasses* GetAnimationBindingClasses();
ScriptClass* AnimationScriptClass(AnimationScriptClassEntry entry);
// Drops the cache and its reload registration (the module's clean-up, tests).
void ReleaseAnimationScriptClasses();

// A boolean argument arrives as a word of which only the low byte counts.
inline bool AnimationBoolArgument(uint32_t word)
{
    return (word & 0xFFu) != 0;
}

// The node behind a script's handle after the standard checks, seen as the
// kind the binding serves: a handle of another kind raises invalid operation
// rather than letting the binding read one node kind as another.
class GraphNode;
GraphNode* CheckedAnimationNode(const WeakHandle* handle);
extern const char kWrongNodeKindText[];
template <class Kind> Kind& CheckedNodeOfKind(const WeakHandle* handle)
{
    Kind* node = dynamic_cast<Kind*>(CheckedAnimationNode(handle));
    if (!node)
        RaiseInvalidOperation("%s", kWrongNodeKindText);
    return *node;
}

// ---- tracked records ---------------------------------------------------------------------------

// The one text raised by every binding of a tracked record (a legacy
// animation state) whose wrapper is null or whose record is gone.
extern const char kTrackedRecordGoneText[];
template <class Record> Record& TrackedReceiver(ScriptObject* wrapper)
{
    void* record = wrapper ? GetScriptWrapperTarget(wrapper) : nullptr;
    if (!record)
        RaiseScriptException("%s", kTrackedRecordGoneText);
    return *static_cast<Record*>(record);
}
// The record's one wrapper, of the cached class of the entry: the live one,
// else a new one (a stale handle freed first); null for a null record.
ScriptObject* TrackedRecordResult(void* record, AnimationScriptClassEntry entry);

// An engine object a managed constructor makes: the class's native object
// (its own size, category 50, creation mode 0), registered, reset, bound to
// the managed instance and woken as made in code.
struct TypeInfo;
SceneObject* ConstructAnimationObjectForScript(ScriptObject* instance, const TypeInfo* type);

// ---- clip events and clip lists --------------------------------------------------------------------

struct ClipEvent;
// A new managed array of event objects (the cached event class), one per
// record; an empty list gives an empty array.
ScriptObject* ClipEventsToScript(const ClipEvent* events, uint32_t count);
// The records of a managed event array, in order (a null array gives none).
// A null element raises with its index before anything is handed back.
void ClipEventsFromScript(ScriptObject* array, std::vector<ClipEvent>& out);
// The stored fields of one managed event into a record.
void ClipEventFromScript(ScriptObject* event, ClipEvent& out);
extern const char kNullEventElementText[];
// A new managed array of the clip class holding the clips the ids name.
ScriptObject* ClipIdsToScript(const InstanceId* ids, uint32_t count);

// A new managed array of clip weight records (8-byte values).
template <class Record> ScriptObject* ClipWeightsToScript(const std::vector<Record>& records)
{
    ScriptClass* klass = AnimationScriptClass(kAnimationClassClipWeight);
    if (!klass)
        return nullptr;
    return NewScriptValueArray(klass, int32_t(sizeof(Record)),
                               records.empty() ? nullptr : records.data(), uint32_t(records.size()));
}
// Fills a managed list with the records in place: the item array kept when
// it is long enough, the size set and the version raised by one.
template <class Record> int32_t ClipWeightsIntoScriptList(ScriptObject* list, const std::vector<Record>& records)
{
    return StoreIntoScriptList(list, AnimationScriptClass(kAnimationClassClipWeight), int32_t(sizeof(Record)),
                               records.empty() ? nullptr : records.data(), uint32_t(records.size()));
}

// A new managed array of parameter descriptors, one object per record.
struct ParameterRecord;
ScriptObject* ParametersToScript(const std::vector<ParameterRecord>& records);

// Every animation table in registration order, and their registration.
uint32_t GetAnimationBindingTables(const ScriptBindingTable* const** tables);
void RegisterAnimationBindingTables();
// Hands the registration and the cache release to the animation module.
void InstallAnimationScriptBindings();
