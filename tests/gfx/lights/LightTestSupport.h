/*
 * Puts light tests on an object system that also knows the light class. SetUp empties the global
 * light list and resets the scene values before the base fixture starts, and TearDown empties the
 * list again after the base has ended, so that cases share no lights. MakeLight puts a light on an
 * active entity, and ListedLights reads the global list back.
 */
#pragma once

#include "../../scene/effects/EffectsTestSupport.h"
#include "app/AnimationBindingKey.h"
#include "app/ModuleInterfaces.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "support/LogCapture.h"

#include <map>

class AnimationModuleDouble : public AnimationModuleInterface
{
public:
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        // Registering a pair again replaces its handler; the map keeps bare pointers and does not
        // own them.
        registered[{classId, kind}] = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override { registered.erase({classId, kind}); }
    std::map<std::pair<int32_t, int32_t>, AnimatedPropertyHook*> registered;
};

// The effect classes and the light class on a fresh object system, with a
// fresh light list per case.
class LightFixture : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        EffectsFixture::RegisterMoreClasses();
        if (!GetFormerFieldNameRegistry())
            CreateFormerFieldNameRegistry();
        RegisterClass<Light>({kLightClassId, "Light", "", false, false, &Light::InitType, nullptr,
                              &Light::CleanupType});
    }
    void SetUp() override
    {
        LightList::Destroy();
        GetLightSceneValues() = LightSceneValues();
        EffectsFixture::SetUp();
    }
    void TearDown() override
    {
        EffectsFixture::TearDown();
        LightList::Destroy();
    }

    // A reset light on a new active entity at position, of type.
    Light* MakeLight(int32_t type = kLightPoint, const Vector3& position = Vector3(), Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        auto* light = Make<Light>();
        light->Reset();
        // Set after Reset, so that the requested type stands when the light joins the entity.
        light->SetType(type);
        entity->AddComponent(light);
        if (entityOut)
            *entityOut = entity;
        return light;
    }
    static std::vector<Light*> ListedLights()
    {
        std::vector<Light*> out;
        // The list is a ring: the walk ends on returning to the sentinel, so an empty list gives
        // an empty vector.
        LightListNode* sentinel = GetLightList();
        for (LightListNode* node = sentinel->next; node != sentinel; node = node->next)
            out.push_back(LightFromNode(node));
        return out;
    }
};
