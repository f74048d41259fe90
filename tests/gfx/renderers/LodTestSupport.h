/*
 * Provides the fixture for selector tests: it registers the selector class, replaces the manager's
 * clock with a settable time, and builds selectors and renderers on active entities. Selectors
 * made through MakeSelector are remembered with their ids, so TearDown can destroy those that a
 * test or an entity has not destroyed already. A test changes levels by taking a copy from
 * LevelsWith and passing it to SetLevels.
 */
#pragma once

#include "base/RendererSupport.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "support/LogCapture.h"

#include <initializer_list>
#include <vector>

// Selectors, renderers and the global manager on a fresh object system; the
// manager's refresh clock is the fixture's.
class LodFixture : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        RegisterLodSelectorClass();
    }
    void SetUp() override
    {
        RendererFixture::SetUp();
        // The time is static and outlives a single test, so it is set back here. Being static also
        // lets the clock lambda read it without a capture.
        s_Now = 10.0;
        SetLodClock([] { return s_Now; });
    }
    void TearDown() override
    {
        for (LodSelector* selector : m_Selectors)
        {
            // The pointer may be stale, so it serves only as a map key and is compared with the
            // live object found under the remembered id; it is not dereferenced.
            if (FindLiveObject(m_SelectorIds[selector]) == selector)
                DestroySceneObject(selector);
        }
        SetLodClock(nullptr);
        RendererFixture::TearDown();
    }
    // A selector with the levels' screen heights; attached to a new active
    // entity when asked, else on its own.
    LodSelector* MakeSelector(std::initializer_list<float> heights, bool attached = false)
    {
        LodSelector* selector = Make<LodSelector>();
        m_Selectors.push_back(selector);
        // The id is noted while the object is alive, because it cannot be read from a destroyed
        // one.
        m_SelectorIds[selector] = selector->GetInstanceId();
        std::vector<LodLevel> levels;
        for (float height : heights)
        {
            LodLevel level;
            level.screenRelativeHeight = height;
            levels.push_back(level);
        }
        selector->SetLevels(levels);
        if (attached)
            MakeActiveNode()->AddComponent(selector);
        return selector;
    }
    Entity* MakeActiveNode()
    {
        Entity* entity = MakeNode();
        entity->Activate();
        return entity;
    }
    // A renderer on a new active entity, in the registry.
    TestRenderer* MakeRegisteredRenderer(const char* name)
    {
        TestRenderer* renderer = MakeRenderer(false);
        Entity* entity = MakeActiveNode();
        entity->SetName(name);
        entity->AddComponent(renderer);
        // Adding the component is not relied on to register the renderer; the flush comes first,
        // and the check then confirms the registration.
        FlushActiveRenderers(true);
        EXPECT_TRUE(renderer->IsRegistered());
        return renderer;
    }
    static std::vector<LodLevel> LevelsWith(const LodSelector& selector, int32_t level,
                                            std::initializer_list<InstanceId> renderers)
    {
        // Works on a copy, so the selector is unchanged until the caller passes the result to
        // SetLevels. The level must be an existing index.
        std::vector<LodLevel> levels = selector.GetLevels();
        for (InstanceId id : renderers)
            levels[size_t(level)].renderers.PushBack(id);
        return levels;
    }

    inline static double s_Now = 10.0;
    std::vector<LodSelector*> m_Selectors;
    std::map<LodSelector*, InstanceId> m_SelectorIds;
};
