#pragma once

// The object system with every class registered, the terrain module's among
// them, for fixtures whose bindings meet terrain objects.

#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/TerrainAsset.h"

#include <gtest/gtest.h>

class TerrainClassesWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }
};
