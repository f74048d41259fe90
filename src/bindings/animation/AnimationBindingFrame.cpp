/*
 * Keeps one lazily built block of managed class pointers that the animation bindings share, and
 * uses it to turn native animation records into managed objects. The first request for a class
 * resolves the whole block, passes the node classes on to the graph's own table and hooks both
 * steps to script reload. An unload frees the block, and the next load or request rebuilds it. The
 * conversions to managed arrays give null when their element class is missing, while bad handles
 * and null event elements raise instead.
 */
#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/RigBindings.h"

#include "animation/controller/ControllerNode.h"
#include "animation/clips/ClipAsset.h"
#include "animation/graph/AnimationScriptClassTable.h"
#include "animation/player/AnimationEvents.h"
#include "core/memory/Allocation.h"
#include "object/graph/GraphNode.h"
#include "object/managed/NodeHandleChecks.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeInfo.h"
#include "scene/script/ScriptWrappers.h"

#include <cstring>

const char kWrongNodeKindText[] = "The node handle does not lead to a node of this kind";
const char kTrackedRecordGoneText[] = "The animation state is gone: its clip player or its clip was removed";
const char kNullEventElementText[] = "The animation event at index %u is null";

namespace
{

constexpr MemoryCategory kClassCacheCategory = MemoryCategory(76);
constexpr MemoryCategory kScriptMadeObjectCategory = MemoryCategory(50);
constexpr int32_t kMadeInCodeWakeMode = 4;

// A row's position is its AnimationScriptClassEntry value, so rows and enum must change together:
// row 13, AnimationNodeHandle, is what kAnimationClassNodeHandle reads.
struct CachedClassName
{
    const char* nameSpace;
    const char* name;
    bool logged;
};
// In entry order. The logged entries are the ones a missing class breaks for
// every script that touches the animation API.
constexpr CachedClassName kCachedClasses[kAnimationClassCount] = {
    {kAnimationScriptNamespace, "AnimationEvent", true},
    {kAnimationScriptNamespace, "AnimationState", false},
    {kAnimationScriptNamespace, kAnimatorScriptClassName, false},
    {kAnimationScriptNamespace, "AnimatorClipInfo", false},
    {kAnimationScriptNamespace, "AnimatorParameter", false},
    {kAnimationScriptNamespace, kStateInfoScriptClassName, true},
    {kAnimationScriptNamespace, "ClipAsset", true},
    {kAnimationGraphScriptNamespace, "ClipNode", false},
    {kAnimationGraphScriptNamespace, "LayerMixerNode", false},
    {kAnimationGraphScriptNamespace, "MixerNode", false},
    {kAnimationGraphScriptNamespace, "OffsetNode", false},
    {kAnimationGraphScriptNamespace, "ControllerNode", false},
    {kAnimationGraphScriptNamespace, kAnimationNodeScriptClassName, false},
    {kAnimationGraphScriptNamespace, "AnimationNodeHandle", true},
    {kAnimationScriptNamespace, "CharacterRig", true},
    {kAnimationScriptNamespace, "AnimationControllerBase", true},
};

// Null before the first use and again after each unload, so a pointer to the block must not be
// kept across a reload.
AnimationBindingClasses* s_Classes = nullptr;
// Kept apart from s_Classes because an unload clears the block but leaves the callbacks
// registered; the rebuild that follows must not register them twice.
bool s_ReloadRegistered = false;

// The node kinds' own table, read by each node's query of its managed class.
void FillNodeClassTable(const AnimationBindingClasses* block)
{
    if (!block)
    {
        SetAnimationScriptClassTable(nullptr, 0);
        return;
    }
    // Starts all null, so a slot not assigned below, or one whose class was not found, reads as no
    // class.
    ScriptClass* table[kAnimationScriptClassSlotCount] = {};
    table[kAnimationScriptRootOffsetNode] = block->classes[kAnimationClassOffsetNode];
    // The root offset node's base and the plain animation node share one managed class, hence the
    // same entry in two slots.
    table[kAnimationScriptRootOffsetNodeBase] = block->classes[kAnimationClassNode];
    table[kAnimationScriptAnimationNode] = block->classes[kAnimationClassNode];
    table[kAnimationScriptClipNode] = block->classes[kAnimationClassClipNode];
    table[kAnimationScriptMixerNode] = block->classes[kAnimationClassMixerNode];
    table[kAnimationScriptLayerMixerNode] = block->classes[kAnimationClassLayerMixerNode];
    table[kAnimationScriptControllerNode] = block->classes[kAnimationClassControllerNode];
    SetAnimationScriptClassTable(table, kAnimationScriptClassSlotCount);
}

void ResolveClasses()
{
    // A block that already exists is refilled in place, so resolving twice neither leaks nor moves
    // it.
    if (!s_Classes)
    {
        void* memory = AllocateTagged(uint32_t(sizeof(AnimationBindingClasses)), kClassCacheCategory, 16, __FILE__,
                                      __LINE__);
        s_Classes = new (memory) AnimationBindingClasses{};
    }
    for (uint32_t i = 0; i < kAnimationClassCount; ++i)
    {
        const CachedClassName& entry = kCachedClasses[i];
        // A class that is not found leaves a null entry; the flag decides only whether that is
        // logged.
        s_Classes->classes[i] = entry.logged
                                    ? FindScriptClassByPathOrLog(kEngineAssemblyFileName, entry.nameSpace, entry.name)
                                    : FindScriptClassByPath(kEngineAssemblyFileName, entry.nameSpace, entry.name);
    }
    FillNodeClassTable(s_Classes);
}

void ReleaseClasses()
{
    // Comes before the null test, so pending pose handlers are freed even when no class was ever
    // cached.
    FreePendingPoseHandlers();
    if (!s_Classes)
        return;
    // The node table is emptied before the block goes, so node class queries stop answering with
    // classes about to be unloaded.
    FillNodeClassTable(nullptr);
    // The block holds only plain pointers, so no destructor call is needed; the category must
    // match the one it was allocated with.
    FreeTagged(s_Classes, kClassCacheCategory);
    s_Classes = nullptr;
}

} // namespace

AnimationBindingClasses* GetAnimationBindingClasses()
{
    if (!s_Classes)
    {
        ResolveClasses();
        if (!s_ReloadRegistered)
        {
            RegisterScriptReloadCallbacks(&ResolveClasses, &ReleaseClasses);
            s_ReloadRegistered = true;
        }
    }
    return s_Classes;
}

ScriptClass* AnimationScriptClass(AnimationScriptClassEntry entry)
{
    // An entry of 16 or more gives null without building the cache. A valid entry can give null
    // too, so callers test the result.
    return entry < kAnimationClassCount ? GetAnimationBindingClasses()->classes[entry] : nullptr;
}

void ReleaseAnimationScriptClasses()
{
    // Both callbacks are removed before the block is freed, so a later script load cannot rebuild
    // it. A later request starts over and registers again.
    if (s_ReloadRegistered)
    {
        GetScriptAfterLoadCallbacks().Unregister(&ResolveClasses);
        GetScriptBeforeUnloadCallbacks().Unregister(&ReleaseClasses);
        s_ReloadRegistered = false;
    }
    ReleaseClasses();
}

GraphNode* CheckedAnimationNode(const WeakHandle* handle)
{
    RaiseIfNullArgument(handle);
    CheckWeakHandle(*handle);
    // The record can outlive its node, so a handle that passed the check may still lead to null
    // here, which raises as outdated.
    GraphNode* node = handle->record->node.load(std::memory_order_acquire);
    if (!node)
        RaiseInvalidOperation("%s", kOutdatedNodeHandleText);
    return node;
}

ScriptObject* ParametersToScript(const std::vector<ParameterRecord>& records)
{
    ScriptClass* descriptor = AnimationScriptClass(kAnimationClassParameter);
    if (!descriptor)
        return nullptr;
    ScriptObject* array = NewScriptArray(descriptor, kScriptReferenceSize, uint32_t(records.size()));
    for (uint32_t i = 0; array && i < records.size(); ++i)
    {
        ScriptParameterRecord converted;
        // After the name reference come type at +0, the float default at +4, the int at +8 and the
        // bool at +12. The 0 in the word array only holds the float's place: a default of 0.5 is
        // copied over it as raw bytes, since an integer initializer would convert it.
        records[i].ToScript(converted);
        // The object's fields mirror the record: the name, then four words.
        const int32_t words[4] = {converted.type, 0, converted.defaultInt, converted.defaultBool ? 1 : 0};
        ScriptObject* object = NewScriptObject(descriptor);
        char* fields = reinterpret_cast<char*>(object) + kScriptObjectHeaderSize;
        std::memcpy(fields + kScriptReferenceSize, words, sizeof(words));
        std::memcpy(fields + kScriptReferenceSize + 4, &converted.defaultFloat, 4);
        SetScriptObjectFieldRef(object, kScriptObjectHeaderSize, converted.name);
        SetScriptArrayElementRef(array, i, object);
    }
    return array;
}

ScriptObject* TrackedRecordResult(void* record, AnimationScriptClassEntry entry)
{
    // A null record skips the class lookup, so it does not build the cache.
    ScriptClass* klass = record ? AnimationScriptClass(entry) : nullptr;
    return klass ? GetOrCreateCompanionObject(record, klass) : nullptr;
}

SceneObject* ConstructAnimationObjectForScript(ScriptObject* instance, const TypeInfo* type)
{
    // A null type, a type without a factory and a factory that returns null all end in the same
    // raise, before anything is registered or bound.
    SceneObject* object = type && type->factory ? type->factory(kScriptMadeObjectCategory, 0) : nullptr;
    if (!object)
        RaiseInvalidOperation("The engine object could not be made.");
    RegisterNewObject(object);
    object->Reset();
    // Binding precedes the wake, so code run by the wake already finds the managed instance
    // attached.
    BindScriptObject(instance, object);
    object->WakeAfterLoad(kMadeInCodeWakeMode);
    return object;
}

ScriptObject* ClipEventsToScript(const ClipEvent* events, uint32_t count)
{
    ScriptClass* eventClass = AnimationScriptClass(kAnimationClassEvent);
    ScriptObject* array = eventClass ? NewScriptArray(eventClass, kScriptReferenceSize, count) : nullptr;
    for (uint32_t i = 0; array && i < count; ++i)
    {
        ScriptAnimationEvent value;
        // Cleared for each event, so a field that ToScript leaves alone does not hold stack
        // garbage when the value is boxed.
        ClearScriptEvent(value);
        ToScript(events[i], value);
        SetScriptArrayElementRef(array, i, BoxScriptEvent(eventClass, value));
    }
    return array;
}

void ClipEventFromScript(ScriptObject* event, ClipEvent& out)
{
    ScriptAnimationEvent value;
    // Copies the object's bytes after its header, so ScriptAnimationEvent must match the managed
    // field layout exactly. The event must not be null; the array form checks each element first.
    std::memcpy(static_cast<void*>(&value), reinterpret_cast<const char*>(event) + kScriptObjectHeaderSize,
                sizeof value);
    FromScript(value, out);
}

void ClipEventsFromScript(ScriptObject* array, std::vector<ClipEvent>& out)
{
    out.clear();
    const uint32_t count = GetScriptArrayLength(array);
    // Sized up front after the clear, so each record starts from its defaults. For an array of an
    // event, null and an event, the raise names index 1 when only out[0] has been converted.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* element = GetScriptArrayElementRef(array, i);
        if (!element)
            RaiseScriptException(kNullEventElementText, i);
        ClipEventFromScript(element, out[i]);
    }
}

ScriptObject* ClipIdsToScript(const InstanceId* ids, uint32_t count)
{
    // Looked up from the native type rather than taken from the cache, so this works without
    // building the block.
    ScriptClass* clipClass = FindScriptClassForType(ClipAsset::GetClassTypeInfo());
    ScriptObject* array = clipClass ? NewScriptArray(clipClass, kScriptReferenceSize, count) : nullptr;
    if (array)
        FillScriptArrayFromIds(array, ids, count);
    return array;
}
