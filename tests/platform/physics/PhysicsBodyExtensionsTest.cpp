/*
 * Checks three helpers for physics bodies: mass from density, velocity at a point, and a sweep of
 * one geometry against one shape. The first two read or change an actor made in the fixture's
 * scene. The sweep takes the target's pose as an argument, so it is tested at a place where the
 * actor does not stand. No simulation step is run, and the expected values follow from simple
 * geometry.
 */
#include "platform/physics/PhysicsBodyExtensions.h"
#include "platform/physics/PhysicsQueries.h"

#include "PhysicsSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class PhysicsBodyExtensionsTest : public PhysicsSceneFixture
{
};

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(PhysicsBodyExtensionsTest, DensityGivesMassFromTheSimulatingShapesOnly)
{
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3::Zero);
    actor->CreateBoxShape(Vector3(0.5f, 1.0f, 0.5f), *material);
    PhysicsShape* trigger = actor->CreateSphereShape(3.0f, *material);
    // The sphere is a trigger and must not count. The box has half extents 0.5, 1 and 0.5, so its
    // volume is 1 x 2 x 1 = 2, and density 2 gives mass 4.
    trigger->SetFlags(kPhysicsShapeTrigger | kPhysicsShapeQuery);
    ASSERT_TRUE(PhysicsUpdateMassAndInertiaFromDensity(*actor, 2.0f, nullptr));
    EXPECT_NEAR(actor->GetMass(), 4.0f, 1e-5f);
    const Vector3 centre(0, 0.25f, 0);
    ASSERT_TRUE(PhysicsUpdateMassAndInertiaFromDensity(*actor, 1.0f, &centre));
    EXPECT_NEAR(actor->GetMass(), 2.0f, 1e-5f);
    ExpectNear(actor->GetCMassLocalPose().p, centre);
    // A refused density must leave the body alone, so the mass is still the 2 set before the loop.
    for (float bad : {0.0f, -1.0f, std::nanf("")})
        EXPECT_FALSE(PhysicsUpdateMassAndInertiaFromDensity(*actor, bad, nullptr));
    EXPECT_NEAR(actor->GetMass(), 2.0f, 1e-5f);
    PhysicsActor* ground = scene->CreateActor(kPhysicsActorStatic, Vector3::Zero);
    EXPECT_FALSE(PhysicsUpdateMassAndInertiaFromDensity(*ground, 1.0f, nullptr));
}

TEST_F(PhysicsBodyExtensionsTest, PointVelocityTurnsAboutTheWorldCentreOfMass)
{
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3(2, 0, 0));
    actor->CreateSphereShape(0.5f, *material);
    // Moves the centre of mass away from the actor's origin to tell the two apart: turning about
    // the origin (2, 0, 0) would give (0, 1, 0) at the first point instead of (1, 1, 0).
    actor->SetCMassLocalPose({Quaternion::Identity(), Vector3(0, 1, 0)});
    actor->SetLinearVelocity(Vector3(1, 0, 0));
    actor->SetAngularVelocity(Vector3(0, 0, 1));
    // The world centre is (2, 1, 0); (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
    ExpectNear(PhysicsGetVelocityAtPosition(*actor, Vector3(3, 1, 0)), Vector3(1, 1, 0));
    ExpectNear(PhysicsGetVelocityAtPosition(*actor, Vector3(2, 1, 0)), Vector3(1, 0, 0));
}

TEST_F(PhysicsBodyExtensionsTest, TheSinglePairSweepHitsOnTheWayAndAtTheStart)
{
    PhysicsActor* ground = scene->CreateActor(kPhysicsActorStatic, Vector3::Zero);
    PhysicsShape* box = ground->CreateBoxShape(Vector3(1, 1, 1), *material);
    // The actor itself stands at the origin, where its top face would be at y = 1. The results
    // below hold only if this pose is used instead.
    const PhysicsPose at{Quaternion::Identity(), Vector3(0, -1, 0)}; // top face at y = 0
    const PhysicsQueryGeometry sphere = PhysicsQueryGeometry::Sphere(0.25f);
    PhysicsQueryHit hit;
    ASSERT_TRUE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 2, 0)}, Vector3(0, -1, 0), 5.0f,
                                         *box, at, 0x207, hit));
    EXPECT_EQ(hit.shape, box);
    // The sphere's lowest point starts at 2 - 0.25 = 1.75 and meets the face at 0. The sweep of
    // length 1 that follows therefore falls short.
    EXPECT_NEAR(hit.distance, 1.75f, 2e-3f);
    ExpectNear(hit.normal, Vector3(0, 1, 0), 1e-3f);
    EXPECT_NEAR(hit.position.y, 0.0f, 2e-3f);
    EXPECT_FALSE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 2, 0)}, Vector3(0, -1, 0),
                                          1.0f, *box, at, 0x207, hit));
    EXPECT_FALSE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 2, 0)}, Vector3(0, 1, 0), 5.0f,
                                          *box, at, 0x207, hit));

    // Starting inside: distance 0, the closest point of the shape, and the
    // normal out of it with the overlap flag, else against the sweep.
    ASSERT_TRUE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 0.1f, 0)}, Vector3(1, 0, 0),
                                         0.0f, *box, at, 0x203, hit));
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_NEAR(hit.position.y, 0.0f, 2e-3f);
    ExpectNear(hit.normal, Vector3(0, 1, 0), 1e-3f);
    ASSERT_TRUE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 0.1f, 0)}, Vector3(1, 0, 0),
                                         0.0f, *box, at, 0, hit));
    ExpectNear(hit.normal, Vector3(-1, 0, 0));
    // From 0.5 the sphere reaches down to 0.25, clear of the face, so a sweep of length 0 finds
    // nothing.
    EXPECT_FALSE(PhysicsSweepAgainstShape(sphere, {Quaternion::Identity(), Vector3(0, 0.5f, 0)}, Vector3(1, 0, 0),
                                          0.0f, *box, at, 0x203, hit));
}

} // namespace
