#pragma once

// Entities with audio components over an audio manager that runs on the
// capture output: the tests step the engine's mixer by hand.

#include "audio/engine/AudioManager.h"
#include "files/FileSystem.h"
#include "object/EntityTestSupport.h"
#include "platform/audio/AudioEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

class AudioComponentsFixture : public EntityFixture
{
protected:
    void TearDown() override
    {
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        // Clips hand their sounds back while the registry still runs.
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        m_Objects.clear();
        if (manager)
            manager->Shutdown();
        manager.reset();
        ReleaseManagers();
        if (GetFileSystem() != nullptr)
            DestroyFileSystem();
        GetAudioEngineTestControls() = {};
        EntityFixture::TearDown();
    }
    // Managers of the tests' own, released after the audio manager.
    virtual void ReleaseManagers() {}
    void StartAudio()
    {
        CreateFileSystem();
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetEngineSystem(), nullptr);
    }
    Entity* ActiveEntity(const char* name)
    {
        Entity* entity = MakeEntity(name);
        entity->Activate();
        return entity;
    }
    template <class T> T* AddTo(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    std::optional<AudioManager> manager;
    TempDir dir;
};
