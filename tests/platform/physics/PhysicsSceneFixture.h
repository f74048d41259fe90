#pragma once

// A test with the layer started over the test doubles: a foundation, an SDK,
// one scene run inline with every pair colliding, and a material.

#include "PhysicsLayerDoubles.h"

#include <gtest/gtest.h>

class PhysicsSceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
        ASSERT_NE(foundation, nullptr);
        sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
        ASSERT_NE(sdk, nullptr);
        PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
        desc.cpuDispatcher = &dispatcher;
        desc.filterFunction = &CollideAll;
        DescribeScene(desc);
        scene = sdk->CreateScene(desc);
        ASSERT_NE(scene, nullptr);
        material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    }
    void TearDown() override
    {
        if (scene)
            scene->Release();
        if (sdk)
            sdk->Release();
        if (foundation)
            foundation->Release();
    }
    // What a test changes in the scene's description before the scene is made.
    virtual void DescribeScene(PhysicsSceneDesc&) {}

    CountingAllocator allocator;
    RecordingReporter reporter;
    InlineDispatcher dispatcher;
    PhysicsFoundation* foundation = nullptr;
    PhysicsSdk* sdk = nullptr;
    PhysicsScene* scene = nullptr;
    PhysicsMaterial* material = nullptr;
};
