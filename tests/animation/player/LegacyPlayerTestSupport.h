#pragma once

#include "animation/clips/ClipAsset.h"
#include "animation/player/AnimationUpdateList.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "object/Behaviour.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// One event as the player's entity would have received it.
struct FiredEvent
{
    std::string name;
    float time;
    LegacyAnimationState* state;
    Component* player;
};

inline std::vector<FiredEvent>& FiredEvents()
{
    static std::vector<FiredEvent> fired;
    return fired;
}

// Run inside the dispatch, as an event method of a script would be.
inline std::function<void(ClipEvent&, Component&, LegacyAnimationState*)>& EventHandler()
{
    static std::function<void(ClipEvent&, Component&, LegacyAnimationState*)> handler;
    return handler;
}

inline bool RecordEvent(ClipEvent& event, Component& player, LegacyAnimationState* state, const StateStatus*,
                        const ClipInfoPair*)
{
    FiredEvents().push_back({event.functionName.c_str(), event.time, state, &player});
    if (EventHandler())
        EventHandler()(event, player, state);
    return true;
}

inline std::vector<std::string> FiredNames()
{
    std::vector<std::string> names;
    for (const FiredEvent& e : FiredEvents())
        names.push_back(e.name);
    return names;
}

// The object system with clips, transforms and the clip player, the events
// going to the recorder above.
class LegacyPlayerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterClass<ClipPlayer>({kClipPlayerClassId, "ClipPlayer"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        FiredEvents().clear();
        EventHandler() = nullptr;
        SetLegacyEventDispatch(&RecordEvent);
        InstallClipChangeCallback();
        player = Make<ClipPlayer>();
    }
    void TearDown() override
    {
        EventHandler() = nullptr;
        SetLegacyEventDispatch(nullptr);
        RemoveClipChangeCallback();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (FindLiveObject(it->second) == it->first)
                DestroySceneObject(it->first);
        ShutdownObjectSystem();
    }

    template <class T> T* Make()
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Objects.push_back({object, object->GetInstanceId()});
        return object;
    }

    // A clip over [start, stop] (a float curve with keys at both ends) with
    // one event per time, named "e" + its index.
    ClipAsset* MakeClip(float start, float stop, const std::vector<float>& eventTimes)
    {
        ClipAsset* clip = Make<ClipAsset>();
        clip->SetLegacy(true);
        clip->floatCurves.resize(1);
        const Keyframe keys[] = {Keyframe(start, 0.0f), Keyframe(stop, 1.0f)};
        clip->floatCurves[0].curve.SetKeys(keys, start == stop ? 1 : 2);
        clip->events.resize(uint32_t(eventTimes.size()));
        for (size_t i = 0; i < eventTimes.size(); ++i)
        {
            clip->events[uint32_t(i)].time = eventTimes[i];
            clip->events[uint32_t(i)].functionName = ("e" + std::to_string(i)).c_str();
        }
        clip->ResetRange();
        return clip;
    }

    // An enabled state of the player at time 0 of the clock.
    LegacyAnimationState* Play(ClipAsset* clip, int32_t wrapMode, float speed = 1.0f)
    {
        LegacyAnimationState* state = player->CreateState("state", clip, wrapMode);
        state->SetEnabled(true);
        state->SetSpeed(speed);
        return state;
    }

    // An active entity with a transform carrying the player; made after the
    // player, so that it is destroyed before its components.
    Entity* Host(Component* component)
    {
        Transform* transform = Make<Transform>();
        Entity* entity = Make<Entity>();
        entity->AddComponent(transform);
        entity->AddComponent(component);
        entity->Activate();
        return entity;
    }

    ClipPlayer* player = nullptr;

private:
    std::vector<std::pair<SceneObject*, InstanceId>> m_Objects;
};
