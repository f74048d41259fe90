/*
 * Binds a managed script class to a scene component and turns engine events into calls on the
 * script instance. Binding yields a counted class record, and the view copied from it supplies the
 * class, the kind and the method table. The entries present in that table decide which update
 * lists and which GUI, camera and audio services the component joins when attached. Control runs
 * from binding through wake, attach, begin and the per-frame calls to detach and release. A script
 * call may destroy its own instance, so the lifecycle steps ask IsInstanceAlive again before going
 * on. The service and hook tables are file-wide pointers set from outside, and no class can be
 * bound while the services are null.
 */
#include "scene/script/ScriptComponent.h"

#include "app/DeferredCallQueue.h"
#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponentAnimationHook.h"
#include "scene/script/ScriptWrappers.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptComponent)

namespace
{

// The setters further down keep the address they are given and copy nothing, so the service and
// hook tables must outlive their use here. Null is a normal state for each of the three pointers
// and is tested before use.
const ScriptComponentServices* g_Services = nullptr;
const ScriptCameraHooks* g_CameraHooks = nullptr;
ScriptComponentAnimationHook* g_AnimationHook = nullptr;

void LogComponent(const char* text, int line, uint32_t mode, const ScriptComponent* component)
{
    LogMessage(text, 0, __FILE__, line, mode, nullptr, component ? component->GetInstanceId() : 0);
}

// Gives an empty string for a missing class or name, because the result goes straight into %s
// formats, where a null pointer is undefined.
const char* ClassNameOf(ScriptClass* klass)
{
    const char* name = klass ? GetScriptClassName(klass) : nullptr;
    return name ? name : "";
}

const char* MethodNameOf(ScriptMethodRef method)
{
    const char* name = method.method ? GetScriptMethodName(method.method) : nullptr;
    return name ? name : "";
}

// Falls back to a default view when the record, the services or their view entry is missing, so
// callers can read a field of the result without testing first.
ScriptClassRecordView ViewOf(const ScriptClassRecord* record)
{
    return record && g_Services && g_Services->view ? g_Services->view(record) : ScriptClassRecordView{};
}

// Kind 0 is the one that may be bound to a component with an entity; kinds 1 and 2 are the
// non-component scripts. Everything outside 0 to 2, including the -1 of a component without a
// record, is unusable.
bool IsValidKind(int32_t kind)
{
    return kind >= 0 && kind <= 2;
}

// The payload of a boxed value starts right after the object header. Nothing is checked here: the
// caller must already know from the type kind that the box holds an int32. The memcpy avoids
// reading through a wrongly typed pointer.
int32_t ReadInt32(ScriptObject* boxed)
{
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

template <class T> T ReadPayload(ScriptObject* boxed)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// Copies sizeof(T) bytes whatever the class is, so T must match the payload of klass. The result
// is null when the class is null or the object cannot be made.
template <class T> ScriptObject* Box(ScriptClass* klass, T value)
{
    ScriptObject* boxed = klass ? NewScriptObject(klass) : nullptr;
    if (boxed)
        std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &value, sizeof value);
    return boxed;
}

// Toward zero, as a cast would, but a value outside the integer range
// saturates and NaN gives 0, where a plain cast is undefined.
int32_t TruncateToInt32(double value)
{
    // NaN must be sorted out first: each comparison with it is false, so it would otherwise fall
    // through to the cast. For the rest, -2.7 becomes -2 and 3e9 becomes 2147483647.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

int32_t TypeKindOfClass(ScriptClass* klass)
{
    ScriptType* type = klass ? GetScriptClassType(klass) : nullptr;
    return type ? GetScriptTypeKind(type) : 0;
}

// The address of this function together with the instance id identifies the pending begin call.
// AttachToUpdater schedules with that pair and DetachFromUpdater cancels with it, so both must
// name this same function.
int32_t RunBeginDeferredCall(SceneObject* object, void*)
{
    ScriptComponent::RunBeginDeferred(object, nullptr);
    return 0;
}

ListNode& CameraScriptListHead()
{
    static ListNode head;
    // The head is set up on first use, whichever caller comes first; a null next pointer marks a
    // head that has not been set up yet.
    if (!head.next)
        head.InitHead();
    return head;
}

} // namespace

namespace
{
const ScriptFieldTransferHooks* s_FieldTransferHooks = nullptr;
}

void SetScriptFieldTransferHooks(const ScriptFieldTransferHooks* hooks)
{
    s_FieldTransferHooks = hooks;
}

const ScriptFieldTransferHooks* GetScriptFieldTransferHooks()
{
    return s_FieldTransferHooks;
}

void SetScriptComponentServices(const ScriptComponentServices* services)
{
    g_Services = services;
}

const ScriptComponentServices* GetScriptComponentServices()
{
    return g_Services;
}

void SetScriptCameraHooks(const ScriptCameraHooks* hooks)
{
    g_CameraHooks = hooks;
}

const ScriptCameraHooks* GetScriptCameraHooks()
{
    return g_CameraHooks;
}

ListNode& GetCameraScriptList()
{
    return CameraScriptListHead();
}

// Each list node carries the component's address, so code that walks a list of nodes can get back
// to the component. The coroutine list needs its head set up before anything can be linked into
// it.
ScriptComponent::ScriptComponent(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_Coroutines.InitHead();
    m_PerFrameNode.component = this;
    m_FixedStepNode.component = this;
    m_AfterFrameNode.component = this;
    m_GuiNode.component = this;
    m_CameraNode.component = this;
}

// Coroutines and list nodes go first, since both hold addresses inside this object. The GUI state
// was built with placement new in a tagged block, so it needs an explicit destructor call and a
// free under the same category.
ScriptComponent::~ScriptComponent()
{
    StopCoroutinesBeforeFree();
    LeaveUpdateLists();
    if (m_GuiState)
    {
        m_GuiState->~ControlIdList();
        FreeTagged(m_GuiState, kScriptGuiStateCategory);
        m_GuiState = nullptr;
    }
    DropRecord();
}

void ScriptComponent::StopCoroutinesBeforeFree()
{
    // Deactivation stops every coroutine before an object goes; a component
    // freed without one stops them here, so that no record keeps its address.
    if (m_Coroutines.next && !m_Coroutines.IsEmptyList())
        StopEveryCoroutine();
}

// ---- the bound class --------------------------------------------------------------------------

void ScriptComponent::StoreRecord(ScriptClassRecord* record)
{
    // Takes no reference itself; BindScriptClass adds one just before, and DropRecord gives it
    // back. The view is a copy made at this moment, so a plain value that changes in the record
    // later does not show in m_View.
    m_Record = record;
    m_View = ViewOf(record);
}

// The method table comes from the record's view, so it is cleared along with it. The members are
// emptied before the release, so code reached from there finds no record. A second call does
// nothing, which lets the destructor follow ReleaseScriptState.
void ScriptComponent::DropRecord()
{
    m_Methods = nullptr;
    if (ScriptClassRecord* record = m_Record)
    {
        m_Record = nullptr;
        m_View = ScriptClassRecordView{};
        if (g_Services && g_Services->release)
            g_Services->release(record);
    }
}

ScriptClass* ScriptComponent::GetScriptClass() const
{
    // With a record its class is the answer even when that class is null; the instance is asked
    // only when there is no record.
    if (m_Record)
        return m_View.klass;
    return GetScriptObjectClass(GetScriptObject());
}

int32_t ScriptComponent::GetScriptKind() const
{
    return m_Record ? m_View.kind : -1;
}

// Takes a new view instead of reading m_View, so an order changed after binding is seen the next
// time the component joins its lists.
int32_t ScriptComponent::GetExecutionOrder() const
{
    return m_Record ? ViewOf(m_Record).executionOrder : 0;
}

bool ScriptComponent::IsNonComponentScript() const
{
    const int32_t kind = GetScriptKind();
    return kind == 1 || kind == 2;
}

bool ScriptComponent::EntityActive() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive();
}

// The old instance and record are dropped before anything new is looked up, so a failure leaves
// the component with no script and not with the previous one. Callers detach before and attach
// after, because list membership follows from the method table replaced here.
void ScriptComponent::BindScriptClass(ScriptClass* klass, ScriptObject* object, SceneObject* asset)
{
    if (GetScriptObject())
        SetScriptObject(nullptr);
    DropRecord();
    if (!g_Services)
        return;

    ScriptClassRecord* record = nullptr;
    if (asset)
        record = g_Services->getOrCreateRecord(klass, g_Services->assetFlag(asset) != 0, this,
                                               g_Services->assetExecutionOrder(asset));
    else
        // A class set directly: kind argument 2 (as the flag, set) and order 0.
        record = g_Services->getOrCreateRecord(klass, true, this, 0);
    if (!record)
        return;
    g_Services->addReference(record);
    StoreRecord(record);

    const int32_t kind = m_View.kind;
    if (!IsValidKind(kind) && IsWorldRunning())
    {
        char text[512];
        std::snprintf(text, sizeof text, "The script class \"%s\" cannot be used by a script component (kind %d).",
                      GetScriptClassFullName().c_str(), kind);
        LogComponent(text, kInvalidScriptKindLine, kScriptComponentWarningMode, this);
    }
    // The record stays bound here, but no method table is set and no instance is made. For
    // example, kind 1 on a component with an entity stops at this point, while kind 1 without an
    // entity and kind 0 in either case go on.
    if (!IsValidKind(kind) || (kind != 0 && GetEntity()))
        return;

    // The table is set before the instance is made or adopted, so code running during construction
    // already finds the new methods. An object passed in is bound as it is and no second instance
    // is constructed.
    m_Methods = m_View.methods;
    if (object)
    {
        BindScriptObject(object, this);
        return;
    }
    ScriptObject* exception = nullptr;
    ScriptObject* instance = m_View.klass ? NewConstructedScriptWrapper(m_View.klass, this, &exception) : nullptr;
    // An instance whose constructor threw is kept and the exception is only logged. When there is
    // no instance at all, a warning appears only while the world is running.
    if (instance && exception)
        LogScriptException(exception, GetInstanceId(), nullptr);
    else if (!instance && IsWorldRunning())
    {
        char text[512];
        std::snprintf(text, sizeof text, "The script instance of \"%s\" could not be made.",
                      GetScriptClassFullName().c_str());
        LogComponent(text, kScriptInstanceNotMadeLine, kScriptComponentWarningMode, this);
    }
}

void ScriptComponent::SetScriptAsset(InstanceId ref, ScriptObject* object)
{
    // An unchanged reference binds nothing, and the object passed in is not used. A stored
    // reference whose class became available later is handled by RebindStoredScript instead.
    if (ref == m_Script)
    {
        WarnIfScriptMissing();
        return;
    }
    SceneObject* newAsset = g_Services ? g_Services->asScriptAsset(FindLiveObject(ref)) : nullptr;
    // Loading is tried only for a nonzero reference that has no live asset.
    if (g_Services && !newAsset && ref != 0)
        newAsset = g_Services->asScriptAsset(LoadStoredObject(ref));
    bool accepted = true;
    if (newAsset)
    {
        // Decides whether the new kind fits the place. With an entity, kinds 1 and 2 are refused.
        // Without one, a component that has no current script asset takes any kind, one bound to
        // kind 1 or 2 refuses only kind 0, and the rest refuse kinds 1 and 2. So a component of
        // kind 1 may change to kind 2 but not to kind 0.
        const int32_t k = ViewOf(g_Services->assetRecord(newAsset)).kind;
        const bool nonComponent = k == 1 || k == 2;
        if (GetEntity())
            accepted = !nonComponent;
        else
        {
            SceneObject* current = g_Services->asScriptAsset(FindLiveObject(m_Script));
            if (!current || m_Script == 0)
                accepted = true;
            else if (m_Record && (m_View.kind == 1 || m_View.kind == 2))
                accepted = k != 0;
            else
                accepted = !nonComponent;
        }
    }
    // A refused asset does not leave the former script in place: the reference becomes 0 and the
    // binding below runs with a null class.
    if (!accepted)
    {
        g_Services->releaseAssetRecord(newAsset);
        newAsset = nullptr;
        ref = 0;
    }
    m_Script = ref;
    if (ref == 0)
        newAsset = nullptr;
    ScriptClass* klass = nullptr;
    if (newAsset)
        klass = ViewOf(g_Services->assetRecord(newAsset)).klass;
    // Detaching must come before the binding, so that the disable calls reach the old instance and
    // the nodes leave lists chosen by the old method table. Attaching again joins the lists the
    // new class asks for. A component that was not attached stays so.
    const bool added = IsAttached();
    if (added)
        DetachFromUpdater();
    BindScriptClass(klass, object, newAsset);
    if (added)
        AttachToUpdater();
    RefreshEntityMessageMask();
}

// Serves a reference that was kept while its class could not be resolved, as CopyScriptFrom does
// without services. The asset must already be live; it is not loaded here. The message mask is
// left alone, since WakeAfterLoad refreshes it right after this call.
void ScriptComponent::RebindStoredScript()
{
    if (!g_Services || m_Script == 0)
        return;
    SceneObject* asset = g_Services->asScriptAsset(FindLiveObject(m_Script));
    if (!asset)
        return;
    ScriptClass* klass = ViewOf(g_Services->assetRecord(asset)).klass;
    // Rebinding is worthwhile only when it can add something: there is no record yet, or the bound
    // record lacks a class and the asset now has one.
    if (m_Record && (m_View.klass || !klass))
        return;
    const bool added = IsAttached();
    if (added)
        DetachFromUpdater();
    BindScriptClass(klass, nullptr, asset);
    if (added)
        AttachToUpdater();
}

void ScriptComponent::SetScriptClass(ScriptClass* klass, ScriptObject* object)
{
    if (!klass)
    {
        WarnIfScriptMissing();
        return;
    }
    // The way through the asset is preferred because it also stores the reference in m_Script.
    // Without an asset the class is bound directly and m_Script keeps its value; a live current
    // asset then still supplies the flag and the execution order.
    if (SceneObject* asset = FindScriptAssetForClass(klass))
    {
        SetScriptAsset(asset->GetInstanceId(), object);
        return;
    }
    SceneObject* current = g_Services ? g_Services->asScriptAsset(FindLiveObject(m_Script)) : nullptr;
    const bool added = IsAttached();
    if (added)
        DetachFromUpdater();
    BindScriptClass(klass, object, current);
    if (added)
        AttachToUpdater();
    RefreshEntityMessageMask();
}

void ScriptComponent::RefreshEntityMessageMask()
{
    // The messages the component listens to come with its class: senders that
    // read the entity's mask (physics contacts, visibility) must see the new one
    // now, not only at the next wake.
    if (Entity* entity = GetEntity())
        entity->UpdateMessageMask();
}

// A class without an asset gives null silently, while an asset that exists but has a bad kind or
// no class is logged as an error. SetScriptClass treats both alike and binds the class directly.
SceneObject* ScriptComponent::FindScriptAssetForClass(ScriptClass* klass)
{
    if (!klass)
    {
        LogMessage("A script asset is asked for without a class.", 0, __FILE__, kScriptAssetForClassLine,
                   kScriptComponentErrorMode);
        return nullptr;
    }
    SceneObject* asset = g_Services && g_Services->findAssetForClass ? g_Services->findAssetForClass(klass) : nullptr;
    if (!asset)
        return nullptr;
    const ScriptClassRecordView view = ViewOf(g_Services->assetRecord(asset));
    char text[512];
    if (!IsValidKind(view.kind))
    {
        std::snprintf(text, sizeof text, "The script asset of class \"%s\" is not a usable script.",
                      ClassNameOf(klass));
        LogMessage(text, 0, __FILE__, kScriptAssetForClassLine, kScriptComponentErrorMode);
        return nullptr;
    }
    if (!view.klass)
    {
        std::snprintf(text, sizeof text, "The script asset of class \"%s\" has no class.", ClassNameOf(klass));
        LogMessage(text, 0, __FILE__, kScriptAssetForClassLine, kScriptComponentErrorMode);
        return nullptr;
    }
    return asset;
}

void ScriptComponent::CopyScriptFrom(const ScriptComponent& other)
{
    // Without the script side nothing resolves; the reference is kept for the
    // time a script manager binds it.
    if (!g_Services)
    {
        m_Script = other.m_Script;
        return;
    }
    SceneObject* asset = g_Services ? g_Services->asScriptAsset(FindLiveObject(other.m_Script)) : nullptr;
    // A live asset is shared by its reference. Otherwise the other component's class is used,
    // which changes m_Script only if that class leads to an asset of its own.
    if (asset)
        SetScriptAsset(other.m_Script, nullptr);
    else
        SetScriptClass(other.GetScriptClass(), nullptr);
}

void ScriptComponent::WarnIfScriptMissing()
{
    if (m_Record && m_View.klass)
        return;
    if (!IsWorldRunning())
        return;
    Entity* entity = GetEntity();
    char text[512];
    std::snprintf(text, sizeof text, "The script of a script component on \"%s\" is missing.",
                  entity ? entity->GetName() : "(no entity)");
    LogComponent(text, kScriptMissingLine, kScriptComponentWarningMode, this);
}

// ---- wake, attach and detach ------------------------------------------------------------------

void ScriptComponent::WakeAfterLoad(int32_t mode)
{
    // Rebinding comes before everything else, because the mask update and the wake decisions below
    // depend on the instance and methods it brings.
    if (m_Script != 0 && (!m_Record || !m_View.klass))
        RebindStoredScript();
    Entity* entity = GetEntity();
    if (entity)
        entity->UpdateMessageMask();
    if (!GetScriptObject())
    {
        Behaviour::WakeAfterLoad(mode);
        return;
    }
    const bool restricted = RecordRestricted();
    if ((mode & 0x10) && EntityActive() && !restricted)
        CallMethod(kScriptEntryValidationIndex);
    // An enabled component on an active entity is not woken in this function; AttachToUpdater runs
    // the wake when it attaches a component that has not been woken.
    if (!restricted && GetEnabled() && EntityActive())
    {
        Behaviour::WakeAfterLoad(mode);
        return;
    }
    const int32_t kind = GetScriptKind();
    // The remaining cases get their wake here. The first is a disabled component on an active
    // entity, which is woken but not enabled. The second is an unrestricted script of kind 1 or 2,
    // and the third an enabled restricted script that is marked or not persistent; these two also
    // get the enable call, directly after the wake. m_Woken keeps a repeated load from running any
    // of them twice.
    const bool a = !restricted && !m_Woken && EntityActive();
    const bool b = !m_Woken && !restricted && (kind == 1 || kind == 2);
    const bool c = restricted && (m_View.marked || !IsPersistent()) && !m_Woken && GetEnabled();
    if (a || b || c)
    {
        RunWake();
        if (!IsInstanceAlive())
            return;
        if (b || c)
        {
            CallChecked(kScriptEntryEnableIndex);
            if (!IsInstanceAlive())
                return;
        }
    }
    Behaviour::WakeAfterLoad(mode);
}

// The flag is set before the script runs, so a wake reached again from inside these calls does not
// start over. An exception in the second call disables the component, while one in the first does
// not stop the sequence.
void ScriptComponent::RunWake()
{
    m_Woken = true;
    CallChecked(kScriptEntryFirstWakeIndex);
    if (!IsInstanceAlive())
        return;
    ScriptObject* exception = nullptr;
    CallChecked(kScriptEntryWakeIndex, &exception);
    if (exception && IsInstanceAlive())
        SetEnabled(false);
}

void ScriptComponent::AttachToUpdater()
{
    if (!GetScriptObject() || RecordRestricted())
        return;
    // Begin is put off through the queue, but the per-frame callers also go through EnsureBegun,
    // so a frame call that arrives before the queued one still finds the script begun.
    if (HasMethod(kScriptEntrySecondBeginIndex) || HasMethod(kScriptEntryBeginIndex))
        ScheduleDeferredCall(&RunBeginDeferredCall, GetInstanceId(), kDeferredBeginDelay, nullptr, 0.0f, nullptr,
                             kDeferredBeginPhases);
    // The lists are joined before any script code runs, so a script that disables its component
    // during the wake is already in the lists and can be taken out of them by a detach.
    JoinUpdateLists();
    if (!m_Woken)
    {
        RunWake();
        // The wake may have destroyed the instance or disabled the component, and in either case
        // the enable call must not follow. With the instance gone, the nodes are removed here.
        if (!IsInstanceAlive() || !GetEnabled())
        {
            if (!IsInstanceAlive())
                LeaveUpdateLists();
            return;
        }
    }
    if (HasMethod(kScriptEntryEnableIndex))
    {
        CallChecked(kScriptEntryEnableIndex);
        // Tested again because the enable method may itself disable or destroy the component; the
        // camera callback and the audio filter must not be switched on after that.
        if (!IsInstanceAlive() || !GetEnabled())
            return;
    }
    RegisterCameraImageCallback();
    if (AudioModuleInterface* audio = GetAudioModule())
    {
        // Undoes the bypass that DetachFromUpdater sets, so the filter keeps its place and is only
        // switched in and out.
        if (AudioDsp* filter = GetAudioFilter())
            audio->SetDspBypass(filter, false);
    }
}

// Membership is decided once, from the methods present now. The execution order serves as the key
// in the three update lists, so a change of order takes effect only after the component has left
// and joined again.
void ScriptComponent::JoinUpdateLists()
{
    const int32_t key = GetExecutionOrder();
    if (HasMethod(kScriptEntryPerFrameIndex))
    {
        if (ComponentUpdateList* list = GetUpdateList())
            list->Add(m_PerFrameNode, key);
    }
    if (HasMethod(kScriptEntryFixedStepIndex))
    {
        if (ComponentUpdateList* list = GetFixedUpdateList())
            list->Add(m_FixedStepNode, key);
    }
    if (HasMethod(kScriptEntryAfterFrameIndex))
    {
        if (ComponentUpdateList* list = GetLateUpdateList())
            list->Add(m_AfterFrameNode, key);
    }
    // The camera list has no key: a component's place in it depends on when it was attached and
    // not on its execution order.
    if (HasMethod(kScriptEntryCameraManagerIndex))
        ListNode::InsertBefore(&CameraScriptListHead(), &m_CameraNode);
    if (HasMethod(kScriptEntryGuiIndex))
    {
        if (ImmediateGuiModuleInterface* gui = GetImmediateGuiModule())
        {
            // Registering the class returns the display mask, which must be known before the node
            // is added with it.
            m_GuiDisplayMask = gui->RegisterScriptClass(GetScriptClass());
            gui->AddScript(m_GuiNode, m_GuiDisplayMask);
        }
        else
        {
            LogComponent("A script has a GUI method, but the immediate-mode GUI module is not present.",
                         kGuiModuleMissingLine, kScriptComponentErrorMode, this);
        }
    }
}

// Does not ask which lists were joined. It also runs from the destructor and ReleaseScriptState,
// where a detach may already have emptied the nodes, so removing an unlinked node has to be
// harmless.
void ScriptComponent::LeaveUpdateLists()
{
    ComponentUpdateList::Remove(m_PerFrameNode);
    ComponentUpdateList::Remove(m_FixedStepNode);
    ComponentUpdateList::Remove(m_AfterFrameNode);
    m_GuiNode.Unlink();
    m_CameraNode.Unlink();
}

void ScriptComponent::DetachFromUpdater()
{
    // Runs before the early return below, so a restricted component or one without an instance
    // leaves the lists too.
    LeaveUpdateLists();
    // Taken out whether or not the instance still has the method: the camera's
    // chain must never keep a component that is going away.
    if (g_CameraHooks && g_CameraHooks->removeImageCallback && GetEntity())
        g_CameraHooks->removeImageCallback(GetEntity(), this, &CallCameraImageMethod);
    if (RecordRestricted() || !GetScriptObject())
        return;
    // Only a woken script gets its disable calls. The instance is tested anew before each step,
    // since the first disable method may destroy it.
    if (IsInstanceAlive() && HasMethod(kScriptEntryDisableIndex) && m_Woken)
        CallChecked(kScriptEntryDisableIndex);
    if (IsInstanceAlive() && HasMethod(kScriptEntrySecondDisableIndex) && m_Woken)
        CallChecked(kScriptEntrySecondDisableIndex);
    if (IsInstanceAlive() && (HasMethod(kScriptEntrySecondBeginIndex) || HasMethod(kScriptEntryBeginIndex)))
    {
        // Without this, a begin queued by the last attach could still run on a detached component.
        // Attaching again schedules a new one.
        if (DeferredCallQueue* queue = GetDeferredCallQueue())
            queue->Cancel(GetInstanceId(), &RunBeginDeferredCall, nullptr, nullptr);
    }
    if (IsInstanceAlive())
    {
        if (AudioModuleInterface* audio = GetAudioModule())
        {
            if (AudioDsp* filter = GetAudioFilter())
                audio->SetDspBypass(filter, true);
        }
    }
}

void ScriptComponent::Deactivate(int32_t mode)
{
    // DetachFromUpdater leaves coroutines running; deactivation is where they end. They are
    // stopped before the base class does its part.
    StopEveryCoroutine();
    Behaviour::Deactivate(mode);
}

// ---- begin and the per-frame calls --------------------------------------------------------------

void ScriptComponent::RunBegin()
{
    // The flag is set first, so EnsureBegun reached from inside a begin method does not start a
    // second begin. Both methods go through InvokeMethod, so a begin method that returns an
    // enumerator starts a coroutine.
    m_Begun = true;
    InvokeMethod(Method(kScriptEntryBeginIndex), nullptr);
    if (IsInstanceAlive())
        InvokeMethod(Method(kScriptEntrySecondBeginIndex), nullptr);
}

void ScriptComponent::RunBeginDeferred(SceneObject* object, void*)
{
    // The type is tested because the queue hands over a plain scene object; a null or foreign
    // object is ignored.
    if (ScriptComponent* component = AsScriptComponent(object))
        component->EnsureBegun();
}

void ScriptComponent::CallPerFrameMethod()
{
    if (RecordRestricted() || !GetScriptObject())
        return;
    // Begin comes before the first frame call, and it may destroy the instance, hence the test
    // that follows. The after-frame and fixed-step callers keep the same order.
    EnsureBegun();
    if (IsInstanceAlive())
        CallMethod(kScriptEntryPerFrameIndex);
}

void ScriptComponent::CallAfterFrameMethod()
{
    if (RecordRestricted() || !GetScriptObject())
        return;
    EnsureBegun();
    if (IsInstanceAlive())
        CallMethod(kScriptEntryAfterFrameIndex);
}

void ScriptComponent::CallFixedStepMethod()
{
    if (RecordRestricted() || !GetScriptObject())
        return;
    EnsureBegun();
    if (IsInstanceAlive())
        CallMethod(kScriptEntryFixedStepIndex);
}

void ScriptComponent::CallCameraManagerMethod()
{
    if (!GetScriptObject())
        return;
    EnsureBegun();
    if (IsInstanceAlive())
        CallMethod(kScriptEntryCameraManagerIndex);
}

// The return value is dropped, so an enumerator returned by a per-frame method does not become a
// coroutine. An exception is logged and the component stays enabled, unlike one thrown in the
// wake.
void ScriptComponent::CallMethod(int32_t entry)
{
    const ScriptMethodRef method = Method(entry);
    // Attached implies an effectively active entity; the entity is asked only
    // when the component is not attached.
    if (!method.method || (!IsAttached() && !EntityActive()))
        return;
    // What a call context without arguments does, without building one: this
    // runs for every component every frame.
    ScriptObject* exception = nullptr;
    void* noArguments[1] = {nullptr};
    GetScriptRuntimeApi().InvokeMethod(method.method, GetScriptObject(), noArguments, &exception);
    if (exception)
        LogScriptException(exception, GetInstanceId(), nullptr);
}

// False means either that nothing was called or that the method threw. The exception pointer is
// written only when the method was called, so a caller must set it to null beforehand, as RunWake
// does.
bool ScriptComponent::CallChecked(int32_t entry, ScriptObject** exceptionOut)
{
    const ScriptMethodRef method = Method(entry);
    if (!method.method || !GetScriptObject())
        return false;
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(GetScriptObject(), method);
    context.SetLogContext(GetInstanceId());
    context.TrimArgumentsToMethod();
    ScriptObject* exception = nullptr;
    context.InvokeValidated(&exception);
    if (exceptionOut)
        *exceptionOut = exception;
    return exception == nullptr;
}

// The component and the address of CallCameraImageMethod form the pair that DetachFromUpdater
// removes again. The two marks are read from the method's attributes now, and both count as unset
// when the core class table is not there.
void ScriptComponent::RegisterCameraImageCallback()
{
    if (!HasMethod(kScriptEntryCameraImageIndex) || !GetEntity() || !g_CameraHooks ||
        !g_CameraHooks->addImageCallback)
        return;
    const ScriptMethodRef method = Method(kScriptEntryCameraImageIndex);
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    const auto marked = [&](ScriptClass* attribute)
    { return table && attribute && method.method && ScriptMethodHasAttribute(method, attribute); };
    // The chain's record takes the low-range mark first, then the opaque-stage one.
    const bool convertsToLowRange = marked(table ? table->LowRangeImageEffectAttribute : nullptr);
    const bool opaqueStage = marked(table ? table->OpaqueImageEffectAttribute : nullptr);
    g_CameraHooks->addImageCallback(GetEntity(), this, &CallCameraImageMethod, convertsToLowRange,
                                    opaqueStage);
}

void ScriptComponent::CallCameraImageMethod(ScriptComponent* component, SceneObject* source,
                                            SceneObject* destination)
{
    if (!component || component->RecordRestricted() || !component->GetScriptObject())
        return;
    component->EnsureBegun();
    // Looked up after EnsureBegun, because the begin methods run script code that may change or
    // destroy the instance. A missing method or dead instance ends the call quietly.
    const ScriptMethodRef method = component->Method(kScriptEntryCameraImageIndex);
    if (!method.method || !component->IsInstanceAlive())
        return;
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(component->GetScriptObject(), method);
    context.SetLogContext(component->GetInstanceId());
    context.PushObject(GetOrCreateScriptObject(source));
    context.PushObject(GetOrCreateScriptObject(destination));
    context.Invoke();
}

bool ScriptComponent::CallGuiMethod(int32_t a, int32_t b, int32_t c)
{
    if (!GetScriptObject() || !HasMethod(kScriptEntryGuiIndex))
        return false;
    EnsureBegun();
    ImmediateGuiModuleInterface* gui = GetImmediateGuiModule();
    if (!gui)
        return false;
    const ScriptMethodRef method = Method(kScriptEntryGuiIndex);
    return gui->CallScriptGui(c, GetGuiState(), a, b, method.method, method.hasThis, GetInstanceId());
}

// Made on the first GUI call and kept until the destructor, so the control ids survive a detach
// and attach. The result is null when the allocation fails, and the next call then tries again.
ControlIdList* ScriptComponent::GetGuiState()
{
    if (!m_GuiState)
    {
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ControlIdList)), 16, kScriptGuiStateCategory, 0,
                                              __FILE__, __LINE__);
        if (block)
            m_GuiState = new (block) ControlIdList();
    }
    return m_GuiState;
}

// Creates the filter on first need, provided the script has the method and the entity is active.
// After that the same filter is returned, whatever the entity's state, until ReleaseScriptState
// destroys it.
AudioDsp* ScriptComponent::GetAudioFilter()
{
    AudioModuleInterface* audio = GetAudioModule();
    if (!audio)
        return nullptr;
    if (m_AudioFilter == nullptr && HasMethod(kScriptEntryAudioFilterIndex) && EntityActive())
        m_AudioFilter = audio->CreateScriptFilter(this);
    return m_AudioFilter ? audio->GetScriptFilterDsp(m_AudioFilter) : nullptr;
}

// Unlike GetAudioFilter this creates nothing, so asking has no side effect; null means that no
// filter or no audio module exists.
AudioDsp* ScriptComponent::QueryAudioFilter()
{
    AudioModuleInterface* audio = GetAudioModule();
    return audio && m_AudioFilter ? audio->GetScriptFilterMember(m_AudioFilter) : nullptr;
}

// ---- messages ---------------------------------------------------------------------------------

bool ScriptComponent::HandlesMessage(const ScriptComponent* component, int32_t messageIndex)
{
    // The method table starts with the fixed entries and continues with one entry per message, so
    // a message's method lies at the fixed count plus its id.
    return component && component->GetScriptObject() && component->HasMethod(kScriptFixedEntryCountValue + messageIndex);
}

void ScriptComponent::HandleMessage(ScriptComponent* component, int32_t messageIndex, MessageData* data)
{
    if (!component || component->RecordRestricted() || !component->GetScriptObject())
        return;
    const ScriptMethodRef method = component->Method(kScriptFixedEntryCountValue + messageIndex);
    if (!method.method)
        return;
    // A disabled component still receives messages whose registration carries the opt-in flag. The
    // index is checked against the registry before the flags are read, and an unknown message
    // counts as not opted in.
    if (!component->GetEnabled())
    {
        const MessageRegistry& registry = GetMessageRegistry();
        if (messageIndex < 0 || messageIndex >= registry.GetMessageCount() ||
            !(registry.GetMessage(messageIndex).flags & kMessageScriptOptIn))
            return;
    }
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(component->GetScriptObject(), method);
    context.SetLogContext(component->GetInstanceId());
    if (data && data->type && !component->PushMessageArgument(context, method, *data))
        return;
    ScriptObject* exception = nullptr;
    ScriptObject* result = context.Invoke(&exception);
    // A message method may return an enumerator, which then runs as a coroutine of this component.
    if (!exception && result)
        component->StartCoroutineFromResult(method, result);
}

bool ScriptComponent::PushMessageArgument(ScriptCallContext& context, ScriptMethodRef method, const MessageData& data)
{
    switch (data.type->persistentClassId)
    {
    case kMessageTagInteger:
        // Only the low 32 bits carry the integer, and the signed cast restores its sign:
        // 0xFFFFFFFF arrives as -1.
        context.PushValue(int32_t(uint32_t(data.value)));
        return true;
    case kMessageTagFloat:
    {
        // The low 32 bits are the float's bit pattern and not its numeric value. 0x3F800000 gives
        // 1.0, where a numeric cast would give 1065353216.
        float value;
        const uint32_t bits = uint32_t(data.value);
        std::memcpy(&value, &bits, sizeof value);
        context.PushFloat(value);
        return true;
    }
    case kMessageTagBoolean:
        context.PushBool(data.value != 0);
        return true;
    case kMessageTagCollision3D:
    {
        PhysicsModuleInterface* physics = GetPhysicsModule();
        context.PushObject(physics ? physics->BuildScriptCollision(data.value) : nullptr);
        return true;
    }
    case kMessageTagCollision2D:
    {
        Physics2DModuleInterface* physics = GetPhysics2DModule();
        context.PushObject(physics ? physics->ConvertCollisionForScript(data.value) : nullptr);
        return true;
    }
    case kMessageTagManagedObject:
    {
        auto* object = reinterpret_cast<ScriptObject*>(data.extra);
        // The check is made here so that a method never gets an object its parameter type does not
        // allow. It is skipped for a null object and for a method without parameters. Returning
        // false makes HandleMessage drop the whole call.
        if (object && GetScriptMethodParamCount(method.method) > 0)
        {
            ScriptType* parameterType = GetScriptMethodParamType(method.method, 0);
            ScriptClass* parameter = parameterType ? GetScriptTypeClass(parameterType) : nullptr;
            ScriptClass* actual = GetScriptObjectClass(object);
            if (parameter && !ScriptClassIsSubclassOf(actual, parameter))
            {
                char text[512];
                std::snprintf(text, sizeof text,
                              "The message method %s takes a %s, but the message carries a %s; it is not called.",
                              MethodNameOf(method), ClassNameOf(parameter), ClassNameOf(actual));
                LogComponent(text, kMessageArgumentClassLine, kScriptComponentErrorMode, this);
                return false;
            }
        }
        context.PushObject(object);
        return true;
    }
    default:
        // Every other tag is taken to carry a scene object pointer, which is passed on as its
        // managed counterpart.
        context.PushObject(GetOrCreateScriptObject(reinterpret_cast<SceneObject*>(data.value)));
        return true;
    }
}

uint32_t ScriptComponent::GetMessageMask() const
{
    if (!GetScriptObject())
        return 0;
    const MessageRegistry& registry = GetMessageRegistry();
    uint32_t mask = 0;
    // The name and bit arrays run in parallel, so entry i of one belongs to entry i of the other
    // and both must change together. A name without a registered message adds no bit.
    for (size_t i = 0; i < sizeof kScriptMaskMessageNames / sizeof kScriptMaskMessageNames[0]; ++i)
    {
        const int32_t id = registry.FindMessageId(kScriptMaskMessageNames[i]);
        if (id != kNoMessageId && HasMethod(kScriptFixedEntryCountValue + id))
            mask |= kScriptMaskMessageBits[i];
    }
    return mask;
}

// InitClass installs this and the function below for the class. An object of another type becomes
// null in AsScriptComponent, and both static methods accept null.
void ScriptComponentDefaultHandler(SceneObject* component, int32_t messageId, MessageData* data)
{
    ScriptComponent::HandleMessage(AsScriptComponent(component), messageId, data);
}

uint8_t ScriptComponentHandlesMessage(SceneObject* receiver, int32_t messageId, MessageData*)
{
    return ScriptComponent::HandlesMessage(AsScriptComponent(receiver), messageId) ? 1 : 0;
}

// ---- calls for the script API -------------------------------------------------------------------

ScriptMethodRef ScriptComponent::FindMethodByName(const char* name) const
{
    ScriptObject* instance = GetScriptObject();
    if (!instance || !name)
        return ScriptMethodRef{};
    return FindScriptMethodByName(GetScriptObjectClass(instance), name, -1, 0);
}

// Null does not always mean failure: a method that ran and returned nothing gives null too, and
// only the log tells the cases apart. The entity must be active, but the component need not be
// enabled.
Coroutine* ScriptComponent::InvokeMethodByName(const char* name, ScriptObject* argument)
{
    char text[512];
    if (!EntityActive())
    {
        std::snprintf(text, sizeof text, "The method %s cannot be called on \"%s\": its entity is not active.",
                      name ? name : "", GetName());
        LogComponent(text, kInvokeByNameLine, kScriptComponentErrorMode, this);
        return nullptr;
    }
    ScriptMethodRef method = ScriptMethodRef{};
    if (GetScriptObject())
        method = FindMethodByName(name);
    if (!method.method)
    {
        std::snprintf(text, sizeof text, "The script has no method named %s.", name ? name : "");
        LogComponent(text, kInvokeByNameLine, kScriptComponentErrorMode, this);
        return nullptr;
    }
    return InvokeMethod(method, argument);
}

// The exception is logged here because InvokeWithArgument switches logging off in its call
// contexts; logging in both places would report it twice.
Coroutine* ScriptComponent::InvokeMethod(ScriptMethodRef method, ScriptObject* argument)
{
    if (!method.method)
        return nullptr;
    ScriptObject* exception = nullptr;
    ScriptObject* result = InvokeWithArgument(method, argument, &exception);
    if (exception)
    {
        LogScriptException(exception, GetInstanceId(), nullptr);
        return nullptr;
    }
    return result ? StartCoroutineFromResult(method, result) : nullptr;
}

ScriptObject* ScriptComponent::InvokeWithArgument(ScriptMethodRef method, ScriptObject* argument,
                                                  ScriptObject** exception)
{
    *exception = nullptr;
    ScriptObject* instance = GetScriptObject();
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(instance, method);
    context.SetLogContext(GetInstanceId());
    context.SetLogExceptions(false);
    const int32_t n = int32_t(GetScriptMethodParamCount(method.method));
    // An argument given to a method without parameters is ignored and the method is still called.
    if (n == 0)
        return context.Invoke(exception);
    char text[512];
    // From here on there is at least one parameter, so exactly one parameter and a non-null
    // argument are needed. Both texts take the same three format arguments, so they must be kept
    // in step.
    if (!argument || n > 1)
    {
        std::snprintf(text, sizeof text,
                      argument ? "The method %s of %s takes %d parameters; only one argument can be passed."
                               : "The method %s of %s takes %d parameters, but no argument was given.",
                      MethodNameOf(method), GetScriptDisplayName().c_str(), n);
        LogComponent(text, kInvokeArgumentLine, kScriptComponentErrorMode, this);
        return nullptr;
    }
    ScriptType* parameterType = GetScriptMethodParamType(method.method, 0);
    const int32_t kind = parameterType ? GetScriptTypeKind(parameterType) : 0;
    ScriptClass* parameterClass = parameterType ? GetScriptTypeClass(parameterType) : nullptr;
    ScriptClass* argumentClass = GetScriptObjectClass(argument);
    bool pushed = false;
    // Relies on the type kinds from boolean to double being consecutive. The context receives the
    // address of the payload inside the box and not the box itself. A boxed int 3 for a float
    // parameter becomes a new box holding 3.0 first.
    if (kind >= kScriptTypeBoolean && kind <= kScriptTypeDouble)
    {
        if (ScriptObject* converted = ConvertBoxedNumber(argument, kind))
        {
            context.PushArgPointer(reinterpret_cast<char*>(converted) + kScriptObjectHeaderSize);
            pushed = true;
        }
    }
    else if (kind == kScriptTypeValueType)
    {
        // The classes must be identical, since the payload bytes are read with the layout of the
        // parameter's type.
        if (argumentClass == parameterClass)
        {
            context.PushArgPointer(reinterpret_cast<char*>(argument) + kScriptObjectHeaderSize);
            pushed = true;
        }
    }
    else if (kind == kScriptTypeClass)
    {
        if (parameterClass && ScriptClassIsSubclassOf(argumentClass, parameterClass))
        {
            context.PushObject(argument);
            pushed = true;
        }
    }
    else if (kind == kScriptTypeString)
    {
        if (TypeKindOfClass(argumentClass) == kScriptTypeString)
        {
            context.PushObject(argument);
            pushed = true;
        }
    }
    else if (kind == kScriptTypeObject)
    {
        context.PushObject(argument);
        pushed = true;
    }
    if (pushed)
        return context.Invoke(exception);

    // The managed helper converts what native code cannot.
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    // Reached for arguments that no branch above accepted. The helper gets the instance, the
    // method's name and the argument, and its result and exception return to the caller just like
    // those of a direct call.
    const ScriptMethodRef helper = table ? table->InvokeHelperMethod : ScriptMethodRef{};
    if (!helper.method)
        return nullptr;
    ScriptCallContext fallback(helper);
    fallback.SetLogContext(GetInstanceId());
    fallback.SetLogExceptions(false);
    fallback.PushObject(instance);
    fallback.PushString(MethodNameOf(method));
    fallback.PushObject(argument);
    return fallback.Invoke(exception);
}

// Returns the same object when the kind already fits, otherwise a new box. Only int32, float and
// double convert into one another; for other pairs null tells InvokeWithArgument to try the
// managed helper.
ScriptObject* ScriptComponent::ConvertBoxedNumber(ScriptObject* object, int32_t wantedKind)
{
    if (!object)
        return nullptr;
    const int32_t kind = TypeKindOfClass(GetScriptObjectClass(object));
    if (kind == wantedKind)
        return object;
    const auto isNumber = [](int32_t k)
    { return k == kScriptTypeInt32 || k == kScriptTypeFloat || k == kScriptTypeDouble; };
    if (!isNumber(kind) || !isNumber(wantedKind))
        return nullptr;
    ScriptClass* wanted = g_Services && g_Services->boxedClass ? g_Services->boxedClass(wantedKind) : nullptr;
    if (!wanted)
        return nullptr;
    // A double holds each int32 and float exactly, so precision is lost only in the last step: the
    // int 16777217 becomes the float 16777216, and the double 2.9 becomes the int 2.
    double value = 0.0;
    if (kind == kScriptTypeInt32)
        value = double(ReadInt32(object));
    else if (kind == kScriptTypeFloat)
        value = double(ReadPayload<float>(object));
    else
        value = ReadPayload<double>(object);
    if (wantedKind == kScriptTypeInt32)
        return Box(wanted, TruncateToInt32(value));
    if (wantedKind == kScriptTypeFloat)
        return Box(wanted, float(value));
    return Box(wanted, value);
}

// ---- teardown ---------------------------------------------------------------------------------

void ScriptComponent::NotifyRemoved()
{
    if (m_Removed)
    {
        LogComponent("The removal of a script component was announced twice.", kRemovedTwiceLine,
                     kScriptComponentErrorMode, this);
        return;
    }
    m_Removed = true;
    // A script that was never woken gets no removal call, just as it gets no disable call when
    // detached.
    if (!GetScriptObject() || !m_Woken)
        return;
    const int32_t kind = GetScriptKind();
    // Scripts of kind 1 and 2 get their disable calls here, before the removal call. Kind 0 is
    // left out because DetachFromUpdater makes those calls for it.
    if (kind == 1 || kind == 2)
    {
        if (IsInstanceAlive())
            CallChecked(kScriptEntryDisableIndex);
        if (IsInstanceAlive())
            CallChecked(kScriptEntrySecondDisableIndex);
    }
    if (IsInstanceAlive())
        CallChecked(kScriptEntryRemovalIndex);
}

// The nodes leave their lists while the record is still held. The filter pointer is cleared even
// when the audio module is already gone, so a second call finds nothing left to destroy.
void ScriptComponent::ReleaseScriptState()
{
    LeaveUpdateLists();
    if (m_AudioFilter)
    {
        if (AudioModuleInterface* audio = GetAudioModule())
            audio->DestroyScriptFilter(m_AudioFilter);
        m_AudioFilter = nullptr;
    }
    DropRecord();
}

void ScriptComponent::AboutToDestroy()
{
    ReleaseScriptState();
    Behaviour::AboutToDestroy();
}

// m_Script is kept on purpose of the reload path: with the record gone, the next WakeAfterLoad
// binds the same reference again through RebindStoredScript.
void ScriptComponent::UnloadScript()
{
    SetScriptObject(nullptr);
    DropRecord();
}

bool ScriptComponent::IsRestrictedActive() const
{
    // The same condition under which WakeAfterLoad wakes and enables a restricted script, so a
    // script that can get an enable call there also gets its disable calls.
    return m_Record && m_View.restricted && (m_View.marked || !IsPersistent());
}

// Returns whether the caller still has a usable instance: true when there was nothing to call,
// false when a disable method destroyed it. No script code runs when the stored script reference
// no longer leads to a live object.
bool ScriptComponent::CallDisableBeforeDestroy()
{
    if (!GetScriptObject())
        return true;
    if (m_Script != 0 && !FindLiveObject(m_Script))
        return true;
    const int32_t kind = GetScriptKind();
    if ((m_Record && !m_View.restricted && (kind == 1 || kind == 2)) || IsRestrictedActive())
    {
        CallChecked(kScriptEntryDisableIndex);
        if (IsInstanceAlive())
            CallChecked(kScriptEntrySecondDisableIndex);
    }
    return IsInstanceAlive();
}

// ---- names ------------------------------------------------------------------------------------

const char* ScriptComponent::GetName() const
{
    // The component's own name counts only while it has no entity; with one, the base class
    // answers. SetName splits in the same way, so a name stored earlier stays in m_OwnName unseen.
    if (GetEntity())
        return Behaviour::GetName();
    return m_OwnName.c_str();
}

void ScriptComponent::SetName(const char* name)
{
    if (GetEntity())
        Behaviour::SetName(name);
    else
        m_OwnName = String(name ? name : "");
}

String ScriptComponent::GetScriptClassFullName() const
{
    // The lock covers only the search for the live asset and is given up before any name is built.
    LockObjectRegistry();
    SceneObject* object = m_Script ? FindLiveObject(m_Script) : nullptr;
    SceneObject* asset = object && g_Services ? g_Services->asScriptAsset(object) : nullptr;
    UnlockObjectRegistry();
    if (asset)
        return g_Services->assetFullClassName(asset);
    ScriptClass* klass = GetScriptClass();
    if (!klass)
        return String();
    // Used when no live asset can supply the name. Namespace "Game" and class "Player" give
    // "Game.Player"; without a namespace there is no leading dot.
    const char* nameSpace = GetScriptClassNamespace(klass);
    String name;
    if (nameSpace && *nameSpace)
    {
        name = nameSpace;
        name += ".";
    }
    name += ClassNameOf(klass);
    return name;
}

String ScriptComponent::GetScriptDisplayName() const
{
    LockObjectRegistry();
    SceneObject* object = m_Script ? FindLiveObject(m_Script) : nullptr;
    SceneObject* asset = object && g_Services ? g_Services->asScriptAsset(object) : nullptr;
    UnlockObjectRegistry();
    if (asset)
        return String(asset->GetName());
    // Unlike the full name this is the bare class name without its namespace, and it is empty when
    // no class is bound.
    return String(ClassNameOf(GetScriptClass()));
}

// ---- class ------------------------------------------------------------------------------------

ScriptComponent* AsScriptComponent(SceneObject* object)
{
    // By the descriptors' parent links rather than the class index: a registry
    // made again without this class leaves a stale index in its descriptor.
    const TypeInfo* scriptType = ScriptComponent::GetClassTypeInfo();
    for (const TypeInfo* type = object ? object->GetTypeInfo() : nullptr; type; type = type->parent)
    {
        if (type == scriptType)
            return static_cast<ScriptComponent*>(object);
    }
    return nullptr;
}

int32_t GetScriptExecutionOrderOf(ScriptClass* klass)
{
    if (!klass || !g_Services)
        return 0;
    ScriptClassRecord* record = g_Services->getOrCreateRecord(klass, false, nullptr, 0);
    if (!record)
        return 0;
    // The reference keeps the record in place while its view is read. The order is copied out
    // before the release, because the record may not be touched afterwards.
    g_Services->addReference(record);
    const int32_t order = ViewOf(record).executionOrder;
    g_Services->release(record);
    return order;
}

void InitializeObjectMadeInCode(SceneObject* object, bool wake)
{
    if (!object)
        return;
    // The object gets its default values before it is woken, so the wake code does not meet unset
    // members.
    object->Reset();
    object->AfterReset();
    if (wake)
        object->WakeAfterLoad(kMadeInCodeWakeModeValue);
}

// The load order key of a script component: its record's execution order.
static int32_t ScriptComponentOrderKey(int32_t instanceId)
{
    // An id that is no longer live, or that belongs to another type, sorts with order 0.
    ScriptComponent* component = AsScriptComponent(FindLiveObject(instanceId));
    return component ? component->GetExecutionOrder() : 0;
}

void ScriptComponent::InitClass()
{
    GetMessageRegistry().SetDefaultHandler(ScriptComponent::GetClassTypeInfo(), &ScriptComponentDefaultHandler,
                                           &ScriptComponentHandlesMessage);
    RegisterFormerFieldName("ScriptComponent", "m_ScriptAsset", "m_Script");
    RegisterFormerFieldName("ScriptComponent", "m_ObjectName", "m_Name");
    SetScriptBehaviourOrderKey(&ScriptComponentOrderKey);
    const TypeInfo* type = ScriptComponent::GetClassTypeInfo();
    // Together with the class index, the descendant count covers this class and the classes
    // derived from it. CleanupClass sets the range back to empty.
    SetScriptBehaviourClassRange(type->classIndex, type->descendantCount);
    if (AnimationModuleInterface* animation = GetAnimationModule())
    {
        // A start after one that failed before the class cleanup keeps the
        // hook it made then.
        if (g_AnimationHook == nullptr)
        {
            if (void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ScriptComponentAnimationHook)), 16,
                                                      kScriptAnimationHookCategory, 0, __FILE__, __LINE__))
                g_AnimationHook = new (block) ScriptComponentAnimationHook();
        }
        // The allocation may have failed, in which case the class works without property
        // animation.
        if (g_AnimationHook != nullptr)
            animation->RegisterPropertyHook(kScriptComponentClassId, kScriptComponentHookIndex, g_AnimationHook);
    }
}

void ScriptComponent::CleanupClass()
{
    SetScriptBehaviourOrderKey(nullptr);
    SetScriptBehaviourClassRange(0, 0);
    if (ScriptComponentAnimationHook* hook = g_AnimationHook)
    {
        // The shared pointer is cleared first, so GetScriptComponentAnimationHook does not hand
        // out a hook on its way out. The animation module must forget the address before the
        // memory is freed; the hook is freed even if that module is gone.
        g_AnimationHook = nullptr;
        if (AnimationModuleInterface* animation = GetAnimationModule())
            animation->UnregisterPropertyHook(kScriptComponentClassId, kScriptComponentHookIndex);
        hook->~ScriptComponentAnimationHook();
        FreeTagged(hook, kScriptAnimationHookCategory);
    }
}

// Null until InitClass has run with an animation module present, and null again after
// CleanupClass.
ScriptComponentAnimationHook* GetScriptComponentAnimationHook()
{
    return g_AnimationHook;
}

SceneObject* CreateScriptComponent(MemoryCategory category, int32_t creationMode)
{
    return ProduceObject<ScriptComponent>(category, creationMode);
}

void RegisterScriptComponentClass()
{
    RegisterClass<ScriptComponent>({kScriptComponentClassId, "ScriptComponent", "", false, true,
                                    &ScriptComponent::InitClass, nullptr, &ScriptComponent::CleanupClass});
}
