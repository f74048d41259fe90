#pragma once

#include "animation/controller/AnimationControllerBase.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/definitions/StateMachineRecords.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kAnimationControllerOverrideClassId = 221;

// A controller that plays another controller with some of its clips replaced.
// It joins the users of its controller and passes the controller's changes on
// to its own users.
class AnimationControllerOverride : public AnimationControllerBase
{
    GANNET_CLASS(AnimationControllerOverride, AnimationControllerBase)
    GANNET_TRANSFER_ENTRIES()
public:
    AnimationControllerOverride(MemoryCategory category, int32_t creationMode);
    ~AnimationControllerOverride() override;

    InstanceId GetController() const { return m_Controller; }
    // Refuses an override (logged), ignores the current one; else relinks,
    // drops the runtime data and tells the users.
    void SetController(InstanceId controller);

    // The clip that plays for the controller's clip of the name: its override
    // (resolved: the base clip when the override is gone), the clip itself
    // without a pair, 0 when the name is not among the controller's clips.
    InstanceId GetOverrideByName(const char* clipName, bool resolve) const;
    InstanceId GetOverride(InstanceId clip, bool resolve) const;
    // Sets or replaces the pair of the named clip and tells the users; nothing
    // for a name the controller's clips do not have.
    void SetOverrideByName(const char* clipName, InstanceId overrideClip, bool invalidate);
    void SetOverride(InstanceId clip, InstanceId overrideClip, bool invalidate);

    // Each pair: the controller's clip and the clip that plays instead (0 for none).
    const DynamicArray<ClipOverridePair>& GetOverrides() const { return m_Overrides; }
    // The controller's clips, empty without a controller.
    const DynamicArray<InstanceId>& GetBaseClips() const;
    // One entry per controller clip: the stored override where a pair names
    // the clip (also 0), else the clip.
    DynamicArray<InstanceId> GetClipsWithRawOverrides() const;
    // The controller's clips with the live overrides applied.
    const DynamicArray<InstanceId>& RefreshClipList();

    // The binding set over the effective clips, built on request; null without
    // a controller that has a definition. It is dropped on every change.
    const ClipBindingSet* GetRuntimeData();
    // With a controller that has a definition the effective clips are
    // refreshed and the set built over them; without one the effective clips
    // are emptied and the stored pairs kept, so that a controller set later finds them.
    void BuildRuntimeData();
    void InvalidateRuntimeData();
    // After overrides set without telling: the runtime data dropped and the users told.
    void ApplyOverrides();

    // Forwarded to the controller (empty answers without one); the clip list
    // is the effective one.
    const ControllerDef* GetControllerDef(bool build) override;
    const DynamicArray<InstanceId>& GetAnimationClips() override { return RefreshClipList(); }
    // The clip set is the binding set over the effective clips.
    const ClipBindingSet* GetClipSet() override { return GetRuntimeData(); }
    const DynamicArray<InstanceId>& GetBehaviourRefs() override;
    const BehaviourLookup& GetBehaviourLookup() override;
    void GetNameForId(int32_t id, String& out) override;
    bool GetControllerFlag() override;

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    // The handler of the controller and clip messages.
    static void OnDependencyMessage(SceneObject* receiver, int32_t messageId, MessageData* data);

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, m_Controller, "m_Controller", "PPtr<AnimationControllerBase>");
        TransferArray(pass, m_Overrides, "m_Clips", kStoredObjectRefBytes * 2, 0,
                      [](Pass& p, ClipOverridePair& pair)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "ClipOverridePair", &pair, 0))
                              return;
                          TransferObjectRef(p, pair.clip, "m_BaseClip", "PPtr<ClipAsset>");
                          TransferObjectRef(p, pair.replacement, "m_OverrideClip", "PPtr<ClipAsset>");
                          p.EndComposite();
                      });
    }

private:
    AnimationControllerBase* ResolvedController() const;
    InstanceId FindClipByName(const char* clipName) const;
    void LinkToController();

    InstanceId m_Controller = 0;
    DynamicArray<ClipOverridePair> m_Overrides;
    DynamicArray<InstanceId> m_EffectiveClips;
    LinkMember m_Link;
    ClipBindingSet* m_RuntimeData = nullptr;
};

// The controller an animator ends up playing: the object itself unless it is
// an override, else the first non-override along the controller links; null
// for a missing link and for a cycle of overrides.
AnimationControllerBase* ResolveBaseController(SceneObject* object);

void RegisterAnimationControllerOverrideClass();
