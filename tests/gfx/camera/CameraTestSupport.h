/*
 * Gives the camera tests a fixture that sets up the screen, the camera manager and the classes
 * before each test, and takes them down again afterwards. Cameras come in two kinds: one on an
 * active entity, which is attached to the manager, and a loose one, which the fixture tracks and
 * destroys.
 */
#pragma once

#include "../../scene/transform/TransformTestSupport.h"
#include "gfx/camera/Camera.h"
#include "gfx/view/CameraManager.h"
#include "object/Behaviour.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/ObjectBytes.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "app/SharedOperations.h"
#include "platform/windows/MonitorTable.h"

#include <vector>

// The camera class on a fresh object system with an 800 x 600 screen and the
// camera manager made anew.
class CameraFixture : public TransformFixture, protected ObjectBytes
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterBehaviourClass();
        // Nothing in this fixture destroys the registry, so one from an earlier test may still be
        // there.
        if (!GetFormerFieldNameRegistry())
            CreateFormerFieldNameRegistry();
        RegisterClass<Camera>({kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, nullptr});
    }
    void SetUp() override
    {
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        TransformFixture::SetUp();
    }
    void TearDown() override
    {
        // Loose cameras go while the object system still stands, and the manager goes after the
        // base fixture has taken down the rest.
        DestroyLoose();
        TransformFixture::TearDown();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
    }

    // A reset camera on a new active entity at the position.
    Camera* MakeCamera(const Vector3& position = Vector3(), Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        // Position and activation come before AddComponent, because adding the camera attaches it
        // at once and attaching records where it is.
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        auto* camera = Make<Camera>();
        camera->Reset();
        entity->AddComponent(camera);
        if (entityOut)
            *entityOut = entity;
        return camera;
    }
    // A reset camera on no entity.
    Camera* MakeLooseCamera()
    {
        auto* camera = Make<Camera>();
        camera->Reset();
        m_Loose.push_back(camera);
        return camera;
    }
    void DestroyLoose()
    {
        for (Camera* camera : m_Loose)
            DestroySceneObject(camera);
        m_Loose.clear();
    }

    // Tests may change the size; each test has its own fixture and so starts again at 800 x 600.
    FixedDisplay screen{800, 600};
    std::vector<Camera*> m_Loose;
};

inline void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
