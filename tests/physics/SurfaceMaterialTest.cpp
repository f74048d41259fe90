/*
 * Checks a surface material on both of its sides: the fields that are stored and shown to scripts,
 * and the engine material that waking creates and the setters keep in step. Combine modes have two
 * numberings, so values cross a conversion whenever a script getter or setter is used, while
 * direct field access sees the stored code. Later tests follow the material into its users: the
 * manager's shared default, which a falling ball makes visible, and private copies owned by a
 * collider.
 */
#include "BodyTestSupport.h"

#include "physics/PrimitiveColliders.h"
#include "physics/SurfaceMaterial.h"
#include "object/serialize/BinaryTestSupport.h"
#include "support/LogCapture.h"

#include <string>

namespace
{

class SurfaceMaterialTest : public BodyTest
{
protected:
    SurfaceMaterial* Material(const char* name = "Ice")
    {
        auto* material = MakeLoose<SurfaceMaterial>();
        material->SetName(name);
        // Waking creates the engine material; without it GetSdkMaterial would be null and the
        // setter tests would have nothing to compare with.
        material->WakeAfterLoad(0);
        return material;
    }
};

TEST(SurfaceCombineModeTest, ScriptAndStoredCodesSwapOneAndTwo)
{
    // Pairs of input and expected output. Swapping 1 and 2 is its own inverse, so one function
    // serves both directions; codes outside 0 to 3, such as 4 and -1, become 0.
    const int32_t cases[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertSurfaceCombineMode(c[0]), c[1]) << c[0];
}

TEST_F(SurfaceMaterialTest, StoredFormAndDefaults)
{
    SurfaceMaterial* material = Material();
    EXPECT_EQ(material->dynamicFriction, kSurfaceMaterialDefaultFriction);
    EXPECT_EQ(material->staticFriction, kSurfaceMaterialDefaultFriction);
    EXPECT_EQ(material->bounciness, 0.0f);
    material->dynamicFriction = 0.25f;
    material->staticFriction = 0.5f;
    material->bounciness = 0.75f;
    // Written straight to the fields, so these are stored codes and no conversion happens: 2 goes
    // into the bytes as 2 and comes out of the script getter as 1.
    material->frictionCombine = 2;
    material->bounceCombine = 3;
    StoredBytes expected;
    // The name is its length, its characters and then padding, so that the floats after it start
    // aligned.
    expected.Put<uint32_t>(3).Put('I').Put('c').Put('e').Pad();
    expected.Put(0.25f).Put(0.5f).Put(0.75f).Put<int32_t>(2).Put<int32_t>(3);
    const auto bytes = WriteWith([&](auto& pass) { material->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    auto* copy = MakeLoose<SurfaceMaterial>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_STREQ(copy->GetName(), "Ice");
    EXPECT_EQ(copy->staticFriction, 0.5f);
    EXPECT_EQ(copy->GetFrictionCombineMode(), 1) << "multiply reads back as the script's 1";
    EXPECT_EQ(copy->GetBounceCombineMode(), 3);
    // Older files name the bounce field differently; the class hook says so.
    SurfaceMaterial::InitType();
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName("SurfaceMaterial", kSurfaceMaterialBouncinessField,
                                                           kSurfaceMaterialBouncinessFormerField));
}

TEST_F(SurfaceMaterialTest, SettersCheckTheirRangeConvertCombineModesAndReachTheEngineMaterial)
{
    SurfaceMaterial* material = Material();
    // The same pointer is read after the setters below, so they have to change the engine material
    // in place, not replace it.
    PhysicsMaterial* sdk = material->GetSdkMaterial();
    ASSERT_NE(sdk, nullptr);
    {
        LogCapture log;
        // An excessive value is not refused: 1.5 is logged once, with the material's name and the
        // value, and then held at 1.0 on both sides.
        material->SetBounciness(1.5f);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        const LogCapture::Record& r = LogCapture::Records()[0];
        EXPECT_EQ(r.mode, 1u);
        EXPECT_NE(r.message.find("Ice"), std::string::npos);
        EXPECT_NE(r.message.find("1.5"), std::string::npos);
        EXPECT_EQ(material->GetBounciness(), 1.0f);
        EXPECT_EQ(sdk->GetRestitution(), 1.0f);
    }
    {
        LogCapture log;
        material->SetDynamicFriction(-2.0f);
        material->SetStaticFriction(-0.5f);
        EXPECT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_EQ(material->GetDynamicFriction(), 0.0f);
        EXPECT_EQ(material->GetStaticFriction(), 0.0f);
        material->SetBounciness(0.3f);
        material->SetDynamicFriction(0.7f);
        material->SetStaticFriction(0.9f);
        EXPECT_EQ(LogCapture::Records().size(), 2u) << "values in range log nothing";
    }
    material->SetFrictionCombineMode(1);
    // 7 is no known mode and falls back to average, whereas script code 1 above is stored as 2,
    // multiply.
    material->SetBounceCombineMode(7);
    EXPECT_EQ(material->frictionCombine, kPhysicsCombineMultiply);
    EXPECT_EQ(material->GetFrictionCombineMode(), 1);
    EXPECT_EQ(material->bounceCombine, kPhysicsCombineAverage);
    EXPECT_EQ(sdk->GetDynamicFriction(), 0.7f);
    EXPECT_EQ(sdk->GetStaticFriction(), 0.9f);
    EXPECT_EQ(sdk->GetRestitution(), 0.3f);
    EXPECT_EQ(sdk->GetFrictionCombineMode(), kPhysicsCombineMultiply);
    EXPECT_EQ(sdk->GetRestitutionCombineMode(), kPhysicsCombineAverage);
}

TEST_F(SurfaceMaterialTest, WakeMakesTheEngineMaterialDestructionReleasesItAndFailureIsLogged)
{
    // Counts are compared with this starting value because the engine may already hold other
    // materials.
    const uint32_t before = GetSdkPhysics()->GetMaterialCount();
    SurfaceMaterial* material = Material();
    EXPECT_EQ(GetSdkPhysics()->GetMaterialCount(), before + 1);
    EXPECT_EQ(material->GetSdkMaterial()->GetDynamicFriction(), kSurfaceMaterialDefaultFriction);
    material->WakeAfterLoad(0);
    EXPECT_EQ(GetSdkPhysics()->GetMaterialCount(), before + 1) << "a second wake keeps the one it has";
    // The test destroys the material itself, so it first leaves the fixture's list of loose
    // objects.
    m_Loose.erase(material);
    DestroyObjectWithChecks(material, true);
    EXPECT_EQ(GetSdkPhysics()->GetMaterialCount(), before);

    // Without the engine the material cannot be made: one error, the asset as context.
    ShutdownPhysics();
    auto* orphan = MakeLoose<SurfaceMaterial>();
    LogCapture log;
    orphan->WakeAfterLoad(0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, orphan);
    EXPECT_EQ(orphan->GetSdkMaterial(), nullptr);
    // The engine is started again so that TearDown finds it running as usual.
    StartPhysics();
}

// The ball's highest point after it first hit the box.
float Rebound(PhysicsActor& ball, int steps)
{
    // -1 is the answer when the ball never rises faster than 0.5, so a ball that merely comes to
    // rest passes a "less than" check.
    float highest = -1.0f;
    bool up = false;
    for (int i = 0; i < steps; ++i)
    {
        GetSdkScene()->Simulate(1.0f / 60.0f, nullptr);
        GetSdkScene()->FetchResults(true);
        // The flag latches: once the ball has moved up fast enough, later heights count even while
        // it falls again. The 0.5 threshold keeps small contact jitter from looking like a bounce.
        if (ball.GetLinearVelocity().y > 0.5f)
            up = true;
        if (up && ball.GetPosition().y > highest)
            highest = ball.GetPosition().y;
    }
    return highest;
}

TEST_F(SurfaceMaterialTest, TheManagersDefaultMaterialDrivesCollidersWithoutAMaterialAtOnce)
{
    SurfaceMaterial* material = Material("Bouncy");
    m_Manager->defaultMaterial = material->GetInstanceId();
    m_Manager->ApplyDefaultMaterial();
    PhysicsMaterial* shared = GetDefaultSdkMaterial();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetDynamicFriction(), kSurfaceMaterialDefaultFriction);

    Entity* ground = MakeNode();
    // Centre -0.5 and height 1 put the ground's top face at y = 0.
    TransformOf(ground)->SetWorldPosition(Vector3(0, -0.5f, 0));
    Add<BoxCollider>(ground)->SetSize(Vector3(20, 1, 20));
    Entity* ball = MakeNode();
    TransformOf(ball)->SetWorldPosition(Vector3(0, 2.5f, 0));
    PhysicsBody* body = Add<PhysicsBody>(ball);
    Add<SphereCollider>(ball);
    ASSERT_NE(body->GetActor(), nullptr);
    EXPECT_LT(Rebound(*body->GetActor(), 120), 0.6f) << "no bounce with bounciness 0";

    material->SetBounciness(0.9f);
    material->SetBounceCombineMode(3);
    // ApplyDefaultMaterial is not called again: the setters on the manager's default material
    // reach the shared engine material by themselves.
    EXPECT_EQ(shared->GetRestitution(), 0.9f);
    EXPECT_EQ(shared->GetRestitutionCombineMode(), kPhysicsCombineMaximum);
    // The ball is put back at its first height with no linear velocity, so the second drop differs
    // from the first in the material.
    body->GetActor()->SetGlobalPose({Quaternion::Identity(), Vector3(0, 2.5f, 0)});
    body->GetActor()->SetLinearVelocity(Vector3(0, 0, 0));
    EXPECT_GT(Rebound(*body->GetActor(), 120), 1.4f) << "the plain box and ball now bounce";
}

TEST_F(SurfaceMaterialTest, PrivateInstancesForAColliderCopyTheSourceOnce)
{
    SurfaceMaterial* source = Material("Rubber");
    source->SetDynamicFriction(0.2f);
    source->SetStaticFriction(0.3f);
    source->SetBounciness(0.4f);
    source->SetFrictionCombineMode(2);
    source->SetBounceCombineMode(3);
    Entity* entity = MakeNode();
    BoxCollider* collider = Add<BoxCollider>(entity);

    SurfaceMaterial* instance = SurfaceMaterial::GetOrCreateInstance(source, collider);
    ASSERT_NE(instance, nullptr);
    // Instances made by the call are not made through MakeLoose, so they are entered in the
    // fixture's list by hand.
    m_Loose[instance] = instance->GetInstanceId();
    EXPECT_NE(instance, source);
    EXPECT_EQ(std::string(instance->GetName()), std::string("Rubber") + kSurfaceMaterialInstanceSuffix);
    EXPECT_EQ(instance->GetInstanceOwner(), collider->GetInstanceId());
    EXPECT_EQ(instance->GetMemoryCategory(), kSurfaceMaterialInstanceCategory);
    EXPECT_EQ(instance->dynamicFriction, 0.2f);
    EXPECT_EQ(instance->staticFriction, 0.3f);
    EXPECT_EQ(instance->bounciness, 0.4f);
    // Script mode 2 is stored as 1. A copy that passed the stored code through the converting
    // setter would read back as 1; mode 3 could not reveal that, as it converts to itself.
    EXPECT_EQ(instance->GetFrictionCombineMode(), 2);
    EXPECT_EQ(instance->GetBounceCombineMode(), 3);
    ASSERT_NE(instance->GetSdkMaterial(), nullptr) << "woken";
    EXPECT_EQ(instance->GetSdkMaterial()->GetRestitution(), 0.4f);
    // The owner decides: a material already owned by this collider is returned as it is, while one
    // without that owner is copied.
    EXPECT_EQ(SurfaceMaterial::GetOrCreateInstance(instance, collider), instance) << "asked again: the same";

    // With no source there is nothing to copy, so the new instance takes the default name and
    // friction but still records the collider as its owner.
    SurfaceMaterial* fresh = SurfaceMaterial::GetOrCreateInstance(nullptr, collider);
    ASSERT_NE(fresh, nullptr);
    m_Loose[fresh] = fresh->GetInstanceId();
    EXPECT_STREQ(fresh->GetName(), kSurfaceMaterialDefaultName);
    EXPECT_EQ(fresh->dynamicFriction, kSurfaceMaterialDefaultFriction);
    EXPECT_EQ(fresh->GetInstanceOwner(), collider->GetInstanceId());
}

} // namespace
