#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptClasses.h"
#include "object/serialize/ObjectFile.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "scene/script/GuiControlIdList.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

struct Coroutine;
struct ScriptClassRecord;
class ScriptComponent;
class AudioDsp;
class ScriptFilter;

constexpr MemoryCategory kScriptGuiStateCategory = MemoryCategory(68);
// The animation module's hook object of the class.
constexpr MemoryCategory kScriptAnimationHookCategory = MemoryCategory(25);

// The method-table entries the component calls (the table is the class
// record's); message i of the registry is entry kScriptFixedEntryCountValue + i.
constexpr int32_t kScriptFixedEntryCountValue = 29;
constexpr int32_t kScriptEntryPerFrameIndex = 0;
constexpr int32_t kScriptEntryAfterFrameIndex = 1;
constexpr int32_t kScriptEntryFixedStepIndex = 2;
constexpr int32_t kScriptEntryWakeIndex = 3;
constexpr int32_t kScriptEntryFirstWakeIndex = 4;
constexpr int32_t kScriptEntryCameraManagerIndex = 7;
constexpr int32_t kScriptEntryEnableIndex = 8;
constexpr int32_t kScriptEntryDisableIndex = 9;
constexpr int32_t kScriptEntrySecondDisableIndex = 10;
constexpr int32_t kScriptEntrySecondBeginIndex = 11;
constexpr int32_t kScriptEntryBeginIndex = 12;
constexpr int32_t kScriptEntryCameraImageIndex = 13;
constexpr int32_t kScriptEntryGuiIndex = 15;
constexpr int32_t kScriptEntryRemovalIndex = 19;
constexpr int32_t kScriptEntryAudioFilterIndex = 20;
constexpr int32_t kScriptEntryValidationIndex = 21;

// The wake mode of objects made in code.
constexpr int32_t kMadeInCodeWakeModeValue = 4;
// The class's hook in the animation module's hook table.
constexpr int32_t kScriptComponentHookIndex = 24;

// Log modes and source lines of the component's messages.
constexpr uint32_t kScriptComponentErrorMode = 1;
constexpr uint32_t kScriptComponentWarningMode = 0x200;
constexpr int kInvalidScriptKindLine = 0x5b;
constexpr int kScriptInstanceNotMadeLine = 0x6a;
constexpr int kScriptMissingLine = 0x7c;
constexpr int kScriptAssetForClassLine = 0x93;
constexpr int kGuiModuleMissingLine = 0x141;
constexpr int kMessageArgumentClassLine = 0x1c4;
constexpr int kInvokeByNameLine = 0x1f0;
constexpr int kInvokeArgumentLine = 0x21a;
constexpr int kRemovedTwiceLine = 0x25e;

// Phase flags of the deferred begin: the first fixed-step, per-frame or early run of the queue.
constexpr uint32_t kDeferredBeginPhases = 7;
constexpr float kDeferredBeginDelay = 0.0f;

// Message data tags that the script component reads: the engine's built-in
// value types and three of its own.
constexpr int32_t kMessageTagInteger = 100000;
constexpr int32_t kMessageTagBoolean = 100001;
constexpr int32_t kMessageTagFloat = 100002;
constexpr int32_t kMessageTagManagedObject = 100003;
constexpr int32_t kMessageTagCollision3D = 100004;
constexpr int32_t kMessageTagCollision2D = 100005;

// Message-mask bits that tell senders a script listens.
constexpr uint32_t kScriptMaskContact3D = 2;
constexpr uint32_t kScriptMaskContactStay3D = 1;
constexpr uint32_t kScriptMaskPhysics3D = 0x200;
constexpr uint32_t kScriptMaskCamera = 0x10;
constexpr uint32_t kScriptMaskAnimatorA = 0x40;
constexpr uint32_t kScriptMaskAnimatorB = 0x80;
constexpr uint32_t kScriptMaskContact2D = 0x100;

// The messages the mask describes, by name; a registry without one of them
// leaves its bit clear. 0x200 is the 3D trigger stay: physics gives the
// trigger pairs of an entity with that bit the stay pass. 0x10 is the message
// a camera sends to the entities of the visible renderers it collects by that
// bit.
constexpr const char* kScriptMaskMessageNames[] = {
    "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay", "OnTriggerStay", "WillRenderObject",
    "OnAnimatorMove",   "OnAnimatorIK",    "OnCollisionEnter2D", "OnCollisionExit2D", "OnCollisionStay2D",
};
constexpr uint32_t kScriptMaskMessageBits[] = {2, 2, 1, 0x200, 0x10, 0x40, 0x80, 0x100, 0x100, 0x100};

// The class record as the component reads it; the records themselves live
// with the script manager.
struct ScriptClassRecordView
{
    ScriptClass* klass = nullptr;
    const DynamicArray<ScriptMethodRef>* methods = nullptr;
    int32_t kind = -1;
    uint8_t restricted = 0;
    uint8_t marked = 0;
    int32_t executionOrder = 0;
};

// What the component needs of the script manager's side: records, assets and
// the class-to-asset map. Installed with the script manager; without it no
// class can be bound.
struct ScriptComponentServices
{
    ScriptClassRecord* (*getOrCreateRecord)(ScriptClass* klass, bool flag, SceneObject* owner, int32_t order);
    void (*addReference)(ScriptClassRecord* record);
    void (*release)(ScriptClassRecord* record);
    ScriptClassRecordView (*view)(const ScriptClassRecord* record);
    // The object as a script asset, else null.
    SceneObject* (*asScriptAsset)(SceneObject* object);
    // The asset's record, rebinding an asset that has none yet.
    ScriptClassRecord* (*assetRecord)(SceneObject* asset);
    uint8_t (*assetFlag)(SceneObject* asset);
    int32_t (*assetExecutionOrder)(SceneObject* asset);
    void (*releaseAssetRecord)(SceneObject* asset);
    String (*assetFullClassName)(SceneObject* asset);
    SceneObject* (*findAssetForClass)(ScriptClass* klass);
    // The script manager's boxed 32-bit integer, single and double classes.
    ScriptClass* (*boxedClass)(int32_t typeKind);
    // The core library's enumerator interface, which coroutines are made of.
    ScriptClass* (*enumeratorClass)();
};
void SetScriptComponentServices(const ScriptComponentServices* services);
const ScriptComponentServices* GetScriptComponentServices();

// The transfer of a script instance's fields, one entry per pass; installed
// with the script manager. Without it a component stores only its own fields.
struct ScriptFieldTransferHooks
{
    void (*read)(BinaryReader& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
    void (*readSwapped)(SwappedBinaryReader& pass, ScriptObject* instance, ScriptClass* klass,
                        ScriptClassRecord* record);
    void (*write)(BinaryWriter& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
    void (*readTree)(LayoutTreeReader& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
    void (*layout)(TypeLayoutBuilder& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record);
    void (*references)(ReferenceRemapper& pass, ScriptObject* instance, ScriptClass* klass,
                       ScriptClassRecord* record);
};
void SetScriptFieldTransferHooks(const ScriptFieldTransferHooks* hooks);
const ScriptFieldTransferHooks* GetScriptFieldTransferHooks();

template <class Pass>
void CallScriptFieldTransfer(Pass& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record)
{
    const ScriptFieldTransferHooks* hooks = GetScriptFieldTransferHooks();
    if (!hooks || !instance)
        return;
    if constexpr (std::is_same_v<Pass, BinaryReader>)
        hooks->read(pass, instance, klass, record);
    else if constexpr (std::is_same_v<Pass, SwappedBinaryReader>)
        hooks->readSwapped(pass, instance, klass, record);
    else if constexpr (std::is_same_v<Pass, BinaryWriter>)
        hooks->write(pass, instance, klass, record);
    else if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
        hooks->readTree(pass, instance, klass, record);
    else if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        hooks->layout(pass, instance, klass, record);
    else if constexpr (std::is_same_v<Pass, ReferenceRemapper>)
        hooks->references(pass, instance, klass, record);
}

// A camera component's list of image callbacks; installed by the camera code.
// The two flags come from the marks on the script's image method.
using ScriptCameraImageCallback = void (*)(ScriptComponent* component, SceneObject* source, SceneObject* destination);
struct ScriptCameraHooks
{
    void (*addImageCallback)(Entity* entity, ScriptComponent* component, ScriptCameraImageCallback callback,
                             bool convertsToLowRange, bool opaqueStage);
    void (*removeImageCallback)(Entity* entity, ScriptComponent* component, ScriptCameraImageCallback callback);
};
void SetScriptCameraHooks(const ScriptCameraHooks* hooks);
const ScriptCameraHooks* GetScriptCameraHooks();

// Attaches one managed script class, and one instance of it, to an entity (or,
// for the non-component kinds, to no entity). It runs the script's one-time
// methods, joins the update lists the class has methods for, and takes every
// engine message sent to its entity.
class ScriptComponent : public Behaviour
{
    GANNET_CLASS(ScriptComponent, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ScriptComponent(MemoryCategory category, int32_t creationMode);
    ~ScriptComponent() override;

    // SceneObject / Component / Behaviour.
    void WakeAfterLoad(int32_t mode) override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    void AboutToDestroy() override;
    uint32_t GetMessageMask() const override;
    void WillBeRemoved() override { NotifyRemoved(); }
    void Deactivate(int32_t mode) override;
    void RunUpdate() override { CallPerFrameMethod(); }
    void RunFixedUpdate() override { CallFixedStepMethod(); }
    void RunLateUpdate() override { CallAfterFrameMethod(); }
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    // Changing the bound class.
    void SetScriptAsset(InstanceId asset, ScriptObject* object);
    void SetScriptClass(ScriptClass* klass, ScriptObject* object);
    void CopyScriptFrom(const ScriptComponent& other);
    void BindScriptClass(ScriptClass* klass, ScriptObject* object, SceneObject* asset);
    void WarnIfScriptMissing();
    // Binds the stored asset's class when the component holds the reference
    // but no class yet (the asset was not bound when the reference was read).
    void RebindStoredScript();
    void RefreshEntityMessageMask();
    static SceneObject* FindScriptAssetForClass(ScriptClass* klass);

    ScriptClass* GetScriptClass() const;
    int32_t GetScriptKind() const;
    int32_t GetExecutionOrder() const;
    bool IsNonComponentScript() const;
    ScriptClassRecord* GetClassRecord() const { return m_Record; }
    const DynamicArray<ScriptMethodRef>* GetMethodTable() const { return m_Methods; }
    ScriptMethodRef Method(int32_t entry) const
    {
        return m_Methods && uint32_t(entry) < m_Methods->size() ? (*m_Methods)[uint32_t(entry)] : ScriptMethodRef{};
    }
    bool HasMethod(int32_t entry) const { return Method(entry).method != nullptr; }
    // The wrapper exists and is still bound to a native object (its native
    // pointer is cleared when that object goes).
    bool IsInstanceAlive() const
    {
        ScriptObject* instance = GetScriptObject();
        if (!instance)
            return false;
        void* native;
        std::memcpy(&native, reinterpret_cast<const char*>(instance) + kScriptWrapperNativeOffset, sizeof native);
        return native != nullptr;
    }

    // The asset the component runs; 0 for none. SetScript only stores it.
    InstanceId GetScript() const { return m_Script; }
    void SetScript(InstanceId script) { m_Script = script; }

    // Wake and per-frame work.
    void RunWake();
    void EnsureBegun()
    {
        if (!m_Begun)
            RunBegin();
    }
    static void RunBeginDeferred(SceneObject* object, void* userData);
    void CallPerFrameMethod();
    void CallAfterFrameMethod();
    void CallFixedStepMethod();
    void CallCameraManagerMethod();
    void CallMethod(int32_t entry);
    bool CallChecked(int32_t entry, ScriptObject** exceptionOut = nullptr);
    void JoinUpdateLists();
    void LeaveUpdateLists();
    void RegisterCameraImageCallback();
    static void CallCameraImageMethod(ScriptComponent* component, SceneObject* source, SceneObject* destination);
    bool CallGuiMethod(int32_t a, int32_t b, int32_t c);
    // The ids the GUI handed out to this behaviour's controls, made on first use.
    ControlIdList* GetGuiState();
    AudioDsp* GetAudioFilter();
    AudioDsp* QueryAudioFilter();

    // Messages.
    static bool HandlesMessage(const ScriptComponent* component, int32_t messageIndex);
    static void HandleMessage(ScriptComponent* component, int32_t messageIndex, MessageData* data);
    bool PushMessageArgument(class ScriptCallContext& context, ScriptMethodRef method, const MessageData& data);

    // Calls for the script API.
    // Each gives the coroutine a returned enumerator started, or null.
    Coroutine* InvokeMethodByName(const char* name, ScriptObject* argument);
    Coroutine* InvokeMethod(ScriptMethodRef method, ScriptObject* argument);
    ScriptObject* InvokeWithArgument(ScriptMethodRef method, ScriptObject* argument, ScriptObject** exception);
    static ScriptObject* ConvertBoxedNumber(ScriptObject* object, int32_t wantedKind);
    ScriptMethodRef FindMethodByName(const char* name) const;

    // Teardown.
    void NotifyRemoved();
    void ReleaseScriptState();
    void UnloadScript();
    bool CallDisableBeforeDestroy();
    // The name the object-destruction code knows it by.
    bool PrepareForUnload() { return CallDisableBeforeDestroy(); }
    bool IsRestrictedActive() const;

    String GetScriptClassFullName() const;
    String GetScriptDisplayName() const;

    // Set once the removal callbacks into script have started; a second
    // teardown of the component is refused while it is set.
    bool IsTearingDown() const { return m_TearingDown != 0; }
    void SetTearingDown(bool on) { m_TearingDown = on ? 1 : 0; }

    bool IsWoken() const { return m_Woken; }
    bool IsBegun() const { return m_Begun; }
    bool IsInPerFrameList() const { return m_PerFrameNode.IsInList(); }
    bool IsInFixedStepList() const { return m_FixedStepNode.IsInList(); }
    bool IsInAfterFrameList() const { return m_AfterFrameNode.IsInList(); }
    bool IsInGuiList() const { return m_GuiNode.IsInList(); }
    bool IsInCameraList() const { return m_CameraNode.IsInList(); }
    ListNode& GetGuiNode() { return m_GuiNode; }
    // The displays (bit d for display d) whose GUI events the script wants.
    int32_t GetGuiDisplayMask() const { return m_GuiDisplayMask; }
    bool GetGuiLayoutFlag() const { return m_GuiLayout; }
    void SetGuiLayoutFlag(bool on) { m_GuiLayout = on; }
    ListNode& GetCoroutineList() { return m_Coroutines; }

    // Coroutines. The managed coroutine object, or null when the coroutine
    // ended within its first step or could not start.
    ScriptObject* StartCoroutine(ScriptObject* enumerator);
    ScriptObject* StartCoroutineByName(const char* name, ScriptObject* argument);
    // The coroutine of a method's result when the method returns an enumerator.
    Coroutine* StartCoroutineFromResult(ScriptMethodRef method, ScriptObject* result);
    void StopCoroutineByName(const char* name);
    void StopCoroutineByEnumerator(ScriptObject* enumerator);
    void StopCoroutine(Coroutine* coroutine);
    void StopEveryCoroutine();

    // Methods called later by name on the delayed-call queue. The name is a
    // managed string; an interval that is neither 0 nor above the minimum
    // raises the engine exception.
    void InvokeDelayed(ScriptObject* methodName, float delay, float repeatInterval);
    void CancelDelayedByName(ScriptObject* methodName);
    void CancelAllDelayed();
    bool HasPendingDelayedByName(ScriptObject* methodName) const;
    bool HasPendingDelayed() const;

    template <class Pass> void Transfer(Pass& pass);

    static void InitClass();
    static void CleanupClass();

private:
    void RunBegin();
    bool RecordRestricted() const { return m_Record && m_View.restricted; }
    bool EntityActive() const;
    void StoreRecord(ScriptClassRecord* record);
    void DropRecord();
    void StopCoroutinesBeforeFree();

    InstanceId m_Script = 0;
    String m_OwnName;
    ScriptClassRecord* m_Record = nullptr;
    ScriptClassRecordView m_View;
    const DynamicArray<ScriptMethodRef>* m_Methods = nullptr;
    ListNode m_Coroutines;
    UpdateListNode m_PerFrameNode;
    UpdateListNode m_FixedStepNode;
    UpdateListNode m_AfterFrameNode;
    UpdateListNode m_GuiNode;
    UpdateListNode m_CameraNode;
    ControlIdList* m_GuiState = nullptr;
    int32_t m_GuiDisplayMask = 1;
    bool m_Woken = false;
    bool m_Begun = false;
    bool m_GuiLayout = true;
    bool m_Removed = false;
    ScriptFilter* m_AudioFilter = nullptr;
    uint8_t m_TearingDown = 0;
};

template <class Pass> void ScriptComponent::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    InstanceId script = m_Script;
    TransferObjectRef(pass, script, "m_Script", "PPtr<ScriptAsset>");
    TransferString(pass, m_OwnName, "m_Name");
    pass.Align();
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (script != m_Script)
            SetScriptAsset(script, nullptr);
        else if (script != 0 && !m_Record)
            RebindStoredScript();
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (pass.WritesBack() && script != m_Script)
            SetScriptAsset(script, nullptr);
    }
    if (IsInstanceAlive())
        CallScriptFieldTransfer(pass, GetScriptObject(), GetScriptClass(), m_Record);
}

// The head of the camera manager's list of script components with a
// camera-manager method; the camera manager walks it.
ListNode& GetCameraScriptList();

// The object as a script component; null for any other object and while the
// class is not registered.
ScriptComponent* AsScriptComponent(SceneObject* object);

// The class's default message handler and its predicate.
void ScriptComponentDefaultHandler(SceneObject* component, int32_t messageId, MessageData* data);
uint8_t ScriptComponentHandlesMessage(SceneObject* receiver, int32_t messageId, MessageData* data);

// The execution order of the class's record; 0 without one.
int32_t GetScriptExecutionOrderOf(ScriptClass* klass);

// Runs the object's reset and second initialisation, then with wake its
// wake for objects made in code.
void InitializeObjectMadeInCode(SceneObject* object, bool wake);

class ScriptComponentAnimationHook;
// The class's hook object; null while the animation module is absent.
ScriptComponentAnimationHook* GetScriptComponentAnimationHook();

SceneObject* CreateScriptComponent(MemoryCategory category, int32_t creationMode);
void RegisterScriptComponentClass();
