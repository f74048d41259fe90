/*
 * Sets up a running world with the navigation manager for component tests, and offers helpers that
 * load small grid meshes and place components on entities. The classes must be registered before
 * SetUp fetches the manager, since their hooks create it. A test then usually loads a mesh, adds
 * components with MakeOn and works through the manager.
 */
#pragma once

#include "math/Quaternion.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "object/Asset.h"
#include "object/ManagerTable.h"
#include "object/serialize/BinaryTestSupport.h"
#include "scene/transform/TransformTestSupport.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

constexpr float kComponentTileSize = 8.0f;

// Entities with transforms, the navigation classes with their class hooks
// run (so the manager exists and the handlers are registered), a running
// world.
class NavigationComponentTest : public TransformFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterBehaviourClass();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterNavigationClasses();
    }
    void SetUp() override
    {
        TransformFixture::SetUp();
        SetWorldRunning(true);
        manager = GetNavigationManager();
        ASSERT_NE(manager, nullptr);
        // Capture starts once the world is set up and ends first in TearDown, so it spans the test
        // itself.
        log.emplace();
    }
    void TearDown() override
    {
        log.reset();
        TransformFixture::TearDown();
        SetWorldRunning(false);
    }

    // One square tile of 2 × 2 quads at the origin (0..8 in x and z).
    NavigationMeshAsset* LoadMesh(std::initializer_list<std::pair<int, int>> places = {{0, 0}}, int cells = 2)
    {
        auto* asset = Make<NavigationMeshAsset>();
        asset->Reset();
        asset->SetName("Ground");
        // The carving tests build on the agent height 2 and the radius 0.5 given here; other
        // values would move their limits.
        asset->buildParams = {kComponentTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
        for (const auto& [x, y] : places)
        {
            NavMeshTileData tile;
            for (uint8_t b : dtWriteTile(dtMakeGridTile(x, y, kComponentTileSize, cells)))
                tile.data.PushBack(b);
            asset->tiles.push_back(tile);
        }
        lastDataId = manager->AddNavMeshData(asset);
        // An ASSERT would not compile here, as it needs a function that returns void.
        EXPECT_GE(lastDataId, 1);
        return asset;
    }
    // A component on a new active entity at the position.
    template <class T> T* MakeOn(const Vector3& position, Entity** entityOut = nullptr, bool listening = false)
    {
        Entity* entity = MakeNode(nullptr, listening);
        TransformOf(entity)->SetLocalPosition(position);
        // The entity is in place and active before the component joins it, so the component starts
        // out at its final position.
        entity->Activate();
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        if (entityOut)
            *entityOut = entity;
        return component;
    }
    // Call it only for an agent that holds a handle of the manager's crowd.
    CrowdMember& MemberOf(const NavigationAgent& agent)
    {
        return manager->GetCrowd()->GetMember(agent.GetMemberHandle());
    }
    static size_t CountLines(int line, uint32_t mode)
    {
        size_t n = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            n += r.line == line && (r.mode & mode) == mode;
        // A record counts when it has all bits of mode, whatever others it has; with mode 0 the
        // line alone decides.
        return n;
    }

    NavigationManager* manager = nullptr;
    int32_t lastDataId = 0;
    std::optional<LogCapture> log;
};
