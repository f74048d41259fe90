/*
 * Gives the navigation tests a common fixture that brings up the object system, registers the
 * classes and builds small square-tile assets. Objects from Make go into m_Made and live until
 * TearDown, unless Destroy removes them earlier. ErrorCount reads the shared log records, so it is
 * meant for use while a LogCapture is collecting them.
 */
#pragma once

#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"

#include <functional>
#include <vector>

constexpr float kTestTileSize = 8.0f;

inline size_t ErrorCount()
{
    size_t count = 0;
    // A record counts as an error when the lowest bit of its mode is set, whatever other bits it
    // has.
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & 1) != 0;
    return count;
}

inline DynamicArray<uint8_t> Blob(const std::vector<uint8_t>& bytes)
{
    DynamicArray<uint8_t> out(kNavigationArrayCategory);
    for (uint8_t b : bytes)
        out.PushBack(b);
    return out;
}

// The object system with every class; the navigation classes registered
// directly in a later registry of the process.
class NavigationTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterAllTypes();
        // The lookup by class id prevents a second registration when RegisterAllTypes has already
        // brought the navigation classes in. The id tables are built afterwards so that they
        // include them.
        if (!FindTypeById(kNavigationMeshAssetClassId))
            RegisterNavigationClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
    }
    void TearDown() override
    {
        // The manager goes first, while the assets a test added to it still exist. The call also
        // runs after tests that never created a manager.
        DestroyNavigationManager();
        // The failing step is static, so one left set would carry over into the next test.
        NavigationManager::SetFailingCreateStep(NavMeshCreateStep::None);
        for (SceneObject* object : m_Made)
            DestroySceneObject(object);
        ObjectSystemTest::TearDown();
    }
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        m_Made.push_back(object);
        return object;
    }
    // Destroys one made object before the case ends.
    void Destroy(SceneObject* object)
    {
        // The object leaves the list before it is destroyed; otherwise TearDown would destroy it a
        // second time.
        std::erase(m_Made, object);
        DestroySceneObject(object);
    }
    // An asset of square tiles at the given places, with the test build parameters.
    NavigationMeshAsset* MakeAsset(std::initializer_list<std::pair<int, int>> places, float height = 0.0f)
    {
        auto* asset = Make<NavigationMeshAsset>();
        asset->SetName("Ground");
        asset->buildParams = {kTestTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
        for (const auto& [x, y] : places)
        {
            NavMeshTileData tile;
            // The grid uses the same tile size as buildParams, so tile (1, 0) covers x from 8 to
            // 16.
            tile.data = Blob(dtWriteTile(dtMakeGridTile(x, y, kTestTileSize, 2, height)));
            asset->tiles.push_back(tile);
        }
        return asset;
    }

    std::vector<SceneObject*> m_Made;
};
