/*
 * Fires a clip event on the script components of the playing component's entity. The dispatch hook
 * checks its target, the entity walk looks up each script's method by the event's function name,
 * and the call step pushes the one argument that the method's parameter type asks for, then
 * invokes it. That choice is cached per method; the cache and the looked-up managed classes are
 * renewed when the class map generation changes. A method that takes the whole event gets a boxed
 * script value built from the stored fields and the context pointers, which are set before each
 * call and cleared after it.
 */
#include "animation/player/AnimationEvents.h"

#include "core/log/LogMessage.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMethodCache.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kEventErrorMode = 1;
constexpr int kEventArgumentLine = 0x8a;

// Most entities carry a handful of scripts: their ids fit on the stack.
constexpr uint32_t kInlineScriptIds = 16;

const char* TextOr(const char* text, const char* fallback)
{
    return text ? text : fallback;
}

// The wrapper scripts see for an object: a script component's own instance,
// else the wrapper of its native class.
ScriptObject* WrapperOf(SceneObject* object)
{
    if (!object)
        return nullptr;
    if (ScriptObject* existing = object->GetScriptObject())
        return existing;
    return GetOrCreateScriptObject(object);
}

// What a method's parameter list asks of an event, found once per method:
// the runtime's signature queries cost more than the call itself.
enum class ArgumentPlan : uint8_t
{
    kNone,
    kFloat,
    kInt,
    kString,
    kEvent,
    kObject,
    // The parameter's class passes both tests: a matching object goes in as itself, an object of
    // another class gives way to the event's integer as the enum value.
    kObjectOrEnum,
    kEnum,
    // Also the starting value, so a signature that no case recognises is refused.
    kNoFit,
};
struct PlannedMethod
{
    // The key of the cache slot; null marks a slot not filled yet.
    ScriptMethod* method = nullptr;
    // Set for class-typed parameters only: the class to box an event as, or the one a referenced
    // object must derive from.
    ScriptClass* parameter = nullptr;
    ArgumentPlan plan = ArgumentPlan::kNoFit;
};
constexpr uint32_t kPlanCacheSize = 64;
// Direct-mapped: methods that share a slot push each other out, which costs a new plan but never
// gives a wrong one, because the key is compared on each lookup.
PlannedMethod g_Plans[kPlanCacheSize];
uint32_t g_PlanGeneration = 0;

// Works by elimination from kNoFit. Two or more parameters leave the type null and return early
// with that plan; a single one is matched by its type kind first and by its class only when no
// primitive kind fits.
PlannedMethod MakePlan(ScriptMethod* method)
{
    PlannedMethod planned;
    planned.method = method;
    const uint32_t count = GetScriptMethodParamCount(method);
    if (count == 0)
    {
        planned.plan = ArgumentPlan::kNone;
        return planned;
    }
    ScriptType* type = count == 1 ? GetScriptMethodParamType(method, 0) : nullptr;
    if (!type)
        return planned;
    const int32_t kind = GetScriptTypeKind(type);
    if (kind == kScriptTypeFloat)
        planned.plan = ArgumentPlan::kFloat;
    else if (kind == kScriptTypeInt32)
        planned.plan = ArgumentPlan::kInt;
    else if (kind == kScriptTypeString)
        planned.plan = ArgumentPlan::kString;
    else if (ScriptClass* parameter = GetScriptTypeClass(type))
    {
        planned.parameter = parameter;
        ScriptClass* eventClass = GetAnimationScriptClasses().eventClass;
        ScriptClass* engineObject = CoreScriptClasses().EngineObjectClass;
        const bool isEnum = ScriptClassIsEnum(parameter);
        if (eventClass && parameter == eventClass)
            planned.plan = ArgumentPlan::kEvent;
        else if (engineObject && ScriptClassIsSubclassOf(parameter, engineObject))
            planned.plan = isEnum ? ArgumentPlan::kObjectOrEnum : ArgumentPlan::kObject;
        else if (isEnum)
            planned.plan = ArgumentPlan::kEnum;
    }
    return planned;
}

// The result refers into the table, so it holds only until a later call refills the same slot or a
// new generation clears it. The method must not be null, since null is the key of an empty slot.
const PlannedMethod& PlanOf(ScriptMethod* method)
{
    // Methods die with their domain: a reload of the class maps empties the cache.
    const uint32_t generation = GetScriptClassMapGeneration();
    if (generation != g_PlanGeneration)
    {
        for (PlannedMethod& entry : g_Plans)
            entry = PlannedMethod();
        g_PlanGeneration = generation;
    }
    // The shift drops low address bits that vary little between allocations. A method at 0x1230
    // gives 0x123, 291, and so slot 35; one at 0x1630 gives 355 and lands in slot 35 too,
    // replacing it.
    PlannedMethod& slot = g_Plans[(reinterpret_cast<uintptr_t>(method) >> 4) % kPlanCacheSize];
    if (slot.method != method)
        slot = MakePlan(method);
    return slot;
}

void ClearContext(ClipEvent& event)
{
    event.legacyState = nullptr;
    event.stateStatus = nullptr;
    event.clipInfo = nullptr;
}
} // namespace

const AnimationEventScriptClasses& GetAnimationScriptClasses()
{
    static AnimationEventScriptClasses classes;
    static uint32_t generation = 0;
    static bool looked = false;
    // A reload rebuilds the class maps: the classes of the domain before are gone.
    const uint32_t now = GetScriptClassMapGeneration();
    // The flag covers the first call, when the generation may still equal the initial 0. While the
    // event class is missing the lookup repeats on every call; a missing legacy state class alone
    // waits for the next generation.
    if (!looked || generation != now || !classes.eventClass)
    {
        classes.eventClass = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                   kAnimationEventScriptClassName);
        classes.legacyStateClass = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                         kLegacyStateScriptClassName);
        generation = now;
        looked = true;
    }
    return classes;
}

void ToScript(const ClipEvent& event, ScriptAnimationEvent& out)
{
    out.time = event.time;
    out.functionName = NewScriptStringWithLength(event.functionName);
    out.stringParameter = NewScriptStringWithLength(event.stringParameter);
    // The event stores an id, not a pointer; an id that resolves to no object becomes a null
    // reference in script.
    out.objectReference = WrapperOf(ObjectRef::Get(event.objectReference));
    out.floatParameter = event.floatParameter;
    out.intParameter = event.intParameter;
    out.messageOptions = event.messageOptions;
    // The legacy state wins when both contexts are set; a state status alone still reads as no
    // source.
    out.source = event.legacyState ? kEventSourceLegacyState
                 : event.clipInfo  ? kEventSourceAnimator
                                   : kEventSourceNone;
    if (event.legacyState)
    {
        // The state keeps its wrapper's handle in its first word.
        ScriptClass* stateClass = GetAnimationScriptClasses().legacyStateClass;
        out.legacyState =
            stateClass ? GetOrCreateCompanionObject(const_cast<void*>(event.legacyState), stateClass) : nullptr;
    }
    if (event.stateStatus)
        out.stateStatus = *static_cast<const StateStatus*>(event.stateStatus);
    if (event.clipInfo)
        CopyResolvedReference(*static_cast<const ClipInfoPair*>(event.clipInfo), out.clipInfo);
}

void FromScript(const ScriptAnimationEvent& value, ClipEvent& out)
{
    out.time = value.time;
    out.functionName = ScriptStringToStdString(value.functionName);
    out.stringParameter = ScriptStringToStdString(value.stringParameter);
    out.objectReference = ScriptObjectInstanceId(value.objectReference);
    out.floatParameter = value.floatParameter;
    out.intParameter = value.intParameter;
    out.messageOptions = value.messageOptions;
}

ScriptObject* BoxScriptEvent(ScriptClass* eventClass, const ScriptAnimationEvent& value)
{
    ScriptObject* boxed = eventClass ? NewScriptObject(eventClass) : nullptr;
    if (!boxed)
        return nullptr;
    // The fields begin behind the object header, and one block copy fills them all because the
    // managed class has the struct's layout. A field changed on one side only would shift
    // everything after it.
    char* fields = reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize;
    std::memcpy(fields, &value, sizeof value);
    // The references again through the collector's barrier: a generational
    // collector must see them stored into the new object.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (api.StoreReference)
    {
        // A managed reference added to the struct has to join this list, or the collector's
        // barrier is not told of it.
        for (size_t offset : {offsetof(ScriptAnimationEvent, functionName), offsetof(ScriptAnimationEvent, stringParameter),
                              offsetof(ScriptAnimationEvent, objectReference), offsetof(ScriptAnimationEvent, legacyState)})
        {
            ScriptObject* reference;
            std::memcpy(&reference, reinterpret_cast<const char*>(&value) + offset, sizeof reference);
            api.StoreReference(reinterpret_cast<ScriptObject**>(fields + offset), reference);
        }
    }
    return boxed;
}

// Pushes at most one argument and returns true once the call is ready to invoke. False means that
// nothing was pushed and the caller must not invoke.
bool PushEventArgument(ScriptCallContext& call, ScriptMethodRef method, const ClipEvent& event)
{
    if (!method.method)
        return false;
    const PlannedMethod& planned = PlanOf(method.method);
    switch (planned.plan)
    {
    case ArgumentPlan::kNone:
        return true;
    case ArgumentPlan::kFloat:
        call.PushFloat(event.floatParameter);
        return true;
    case ArgumentPlan::kInt:
        call.PushValue(event.intParameter);
        return true;
    case ArgumentPlan::kString:
        call.PushManagedString(NewScriptStringWithLength(event.stringParameter));
        return true;
    case ArgumentPlan::kEvent:
    {
        ScriptAnimationEvent value;
        // Zeroed first because the conversion writes the legacy state, state status and clip info
        // only when the event has them.
        ClearScriptEvent(value);
        ToScript(event, value);
        call.PushObject(BoxScriptEvent(planned.parameter, value));
        return true;
    }
    case ArgumentPlan::kObject:
    case ArgumentPlan::kObjectOrEnum:
    {
        SceneObject* object = ObjectRef::Get(event.objectReference);
        if (!object)
        {
            // An unresolved reference is passed as null under both plans; the integer steps in
            // only for an object that exists but is of another class.
            call.PushObject(nullptr);
            return true;
        }
        // The referenced object must be of the parameter's class, else the enum rule decides.
        ScriptObject* wrapper = WrapperOf(object);
        if (wrapper && ScriptClassIsSubclassOf(GetScriptObjectClass(wrapper), planned.parameter))
        {
            call.PushObject(wrapper);
            return true;
        }
        if (planned.plan != ArgumentPlan::kObjectOrEnum)
            return false;
        call.PushEnum(event.intParameter);
        return true;
    }
    case ArgumentPlan::kEnum:
        call.PushEnum(event.intParameter);
        return true;
    case ArgumentPlan::kNoFit:
    default:
        return false;
    }
}

// True means that an instance and a method were there, not that the method ran or succeeded: a
// refused signature and a thrown exception are logged and still give true.
bool CallEventMethod(ClipEvent& event, LegacyAnimationState* legacyState, ScriptComponent& component,
                     const StateStatus* stateStatus, const ClipInfoPair* clipInfo, ScriptMethodRef method)
{
    ScriptObject* instance = component.GetScriptObject();
    if (!instance || !method.method)
        return false;
    // Set before the argument is pushed, since building the script event reads them, and set anew
    // for each script because the previous call cleared them.
    event.legacyState = legacyState;
    event.stateStatus = stateStatus;
    event.clipInfo = clipInfo;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(instance, method);
    call.SetLogContext(component.GetInstanceId());
    // The component's own report below says which object threw.
    call.SetLogExceptions(false);
    if (PushEventArgument(call, method, event))
    {
        // The mode is changed for the invocation alone and the earlier value put back before
        // anything is logged, so a handler that fires another event gets its own mode back
        // afterwards.
        const int32_t previousMode = ExchangeActivationMode(1);
        ScriptObject* exception = nullptr;
        call.Invoke(&exception);
        ExchangeActivationMode(previousMode);
        if (exception)
            LogScriptException(exception, component.GetInstanceId(), nullptr);
    }
    else
    {
        char text[512];
        std::snprintf(text, sizeof text,
                      "The animation event method %s of %s has parameters an animation event cannot fill: it takes "
                      "none or one float, int, string, AnimationEvent, engine object or enum. It is not called.",
                      TextOr(GetScriptMethodName(method.method), "?"),
                      TextOr(GetScriptClassName(component.GetScriptClass()), "?"));
        LogMessage(text, 0, __FILE__, kEventArgumentLine, kEventErrorMode, &component, component.GetInstanceId());
    }
    // The context words point into the caller's frame: they never outlive the call.
    ClearContext(event);
    return true;
}

bool DispatchEventToEntity(ClipEvent& event, Component& player, LegacyAnimationState* legacyState,
                           const StateStatus* stateStatus, const ClipInfoPair* clipInfo)
{
    Entity* entity = player.GetEntity();
    if (!entity || !entity->IsEffectivelyActive())
        return false;
    // A handler may add, remove or destroy components: the walk goes over the
    // ids of the scripts there were before the first call, each found again
    // before its own call.
    InstanceId inlineIds[kInlineScriptIds];
    DynamicArray<InstanceId> moreIds(MemoryCategory::FrameTemporary);
    InstanceId* ids = inlineIds;
    uint32_t count = 0;
    const uint32_t components = entity->GetComponentCount();
    // Sized by all components, an upper bound for the scripts among them, so the fill below cannot
    // run past the end. An entity with 16 components stays on the stack; one with 17 takes the
    // array.
    if (components > kInlineScriptIds)
    {
        if (!moreIds.ResizeUninitialized(components))
            return true;
        ids = moreIds.data();
    }
    for (uint32_t i = 0; i < components; ++i)
        if (AsScriptComponent(entity->GetComponentAtIndex(i)))
            ids[count++] = entity->GetComponentAtIndex(i)->GetInstanceId();

    // Scripts of one class usually stand together: their method is looked up once.
    ScriptClass* lastClass = nullptr;
    // Kept from one pass to the next. Scripts of classes A, A, B cost two lookups, while A, B, A
    // cost three, as only the last class is remembered.
    ScriptMethodRef method;
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptComponent* script = AsScriptComponent(FindLiveObject(ids[i]));
        // Skips a script that an earlier handler destroyed or that no longer belongs to this
        // entity.
        if (!script || script->GetEntity() != entity)
            continue;
        ScriptClass* klass = script->GetScriptClass();
        if (!klass)
            continue;
        if (klass != lastClass)
        {
            method = FindScriptMethodCached(klass, event.functionName.c_str());
            lastClass = klass;
        }
        // A script without a method of that name is passed over silently.
        if (method.method)
            CallEventMethod(event, legacyState, *script, stateStatus, clipInfo, method);
    }
    return true;
}

bool DispatchClipEventHook(ClipEvent& event, SceneObject* target, void*, uintptr_t stateStatus, uintptr_t clipInfo)
{
    // The cast below is unchecked, so the type test has to come first.
    if (!target || !target->IsDerivedFrom(Component::GetClassTypeInfo()))
        return false;
    return DispatchEventToEntity(event, *static_cast<Component*>(target), nullptr,
                                 reinterpret_cast<const StateStatus*>(stateStatus),
                                 reinterpret_cast<const ClipInfoPair*>(clipInfo));
}
