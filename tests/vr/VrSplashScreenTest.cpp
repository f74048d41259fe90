/*
 * Runs a VR splash screen step by step against a simulated headset, with the clock and the scene
 * loads replaced by hooks the tests control. The fixture installs the hooks, a 64 by 32 headset
 * image and a factory that builds the splash from the test's own parameters. A test then moves
 * s_Now or the load's state, calls UpdateSplash, and checks what was logged in s_Loads and
 * VrCallLog and which scene objects are still alive. The hooks are free functions, so what they
 * share with the tests is file-scope state, most of which SetUp resets.
 */
#include "../gfx/camera/CameraTestSupport.h"
#include "VrTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/textures/Texture2D.h"
#include "object/Asset.h"
#include "object/types/TypeRegistry.h"
#include "object/ManagerTable.h"
#include "resources/AsyncLoader.h"
#include "resources/objects/ObjectDestruction.h"
#include "vr/VrNames.h"
#include "vr/VrSplashScreen.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The time the splash reads through the third service hook. A test advances it by assignment, so
// nothing waits on a real clock.
double s_Now = 0.0;
std::vector<std::string> s_Loads;

// A scene load whose stage the test sets.
class ScriptedLoad : public AsyncOperation
{
public:
    bool IsCompletionAllowed() const override { return allowed; }
    void SetCompletionAllowed(bool value) override
    {
        allowed = value;
        // Logged beside "load async" in one list, so a test can check the order of starting a load
        // and holding its activation.
        s_Loads.push_back(value ? "allow" : "hold");
    }
    bool allowed = true;
};
// Null until LoadAsync runs. It has room for one load, whose extra reference TearDown releases.
ScriptedLoad* s_Load = nullptr;

AsyncOperation* LoadAsync()
{
    s_Loads.push_back("load async");
    s_Load = new ScriptedLoad;
    s_Load->Retain(); // the test's own reference
    return s_Load;
}

// Zero until the synchronous test stores its camera's id here. LoadNow looks the id up to log
// whether the splash's camera still lives at the moment of the load.
InstanceId s_SplashCamera = 0;
void LoadNow()
{
    // The splash objects are gone before the scene comes in.
    s_Loads.push_back(FindLiveEntity(s_SplashCamera) ? "load now with splash" : "load now");
}

class VrSplashScreenTest : public CameraFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base fixture's types come first. The ones added here are for the headset image,
        // which SetUp creates by type, and for the mesh and holder of the quad.
        CameraFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterTextureClass();
        RegisterTexture2DClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>({kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        // The headset's environment goes up on top of the camera's object system and comes down
        // before it in TearDown.
        vr.SetUp();
        SetManager(kApplicationSettingsSlot, &settings);
        s_Now = 0.0;
        s_Loads.clear();
        s_Load = nullptr;
        // Kept before the next line overwrites the services, so that TearDown can put them back
        // for tests outside this fixture.
        saved = GetVrSplashServices();
        GetVrSplashServices() = {&LoadAsync, &LoadNow, [] { return s_Now; }};
        s_Test = this;
        // The application's headset image, twice as wide as high.
        image = static_cast<Texture2D*>(CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(image, nullptr);
        // Twice as wide as high, so the quad is expected to be 1 by 32 / 64 = 0.5.
        ASSERT_TRUE(image->Resize(64, 32, kTexFormatR8G8B8A8, false));
        settings.splash.headsetImage = image->GetInstanceId();
        // With the setting off, WantsSplash depends on the headset image alone until a test turns
        // the setting on.
        settings.splash.enabled = false;
    }
    void TearDown() override
    {
        s_Test = nullptr;
        // The device goes first, while the image, the service hooks and the scripted load it was
        // given still exist.
        vr.TearDown();
        DestroySceneObject(image);
        GetVrSplashServices() = saved;
        if (s_Load)
            s_Load->Release();
        SetManager(kApplicationSettingsSlot, nullptr);
        CameraFixture::TearDown();
    }
    // Sets the layer support before the device is made, then starts it. The calls logged during
    // the start are thrown away, so a later Take shows what the splash itself caused.
    VrDevice& Running(bool layers)
    {
        Control().hasLayers = layers ? 1 : 0;
        VrDevice& device = vr.MakeDevice();
        device.Start();
        EXPECT_TRUE(device.IsRunning());
        VrCallLog::Take();
        return device;
    }
    // The returned reference is good until the device drops its splash; ids needed after that must
    // be read beforehand.
    VrSplashScreen& Splash(VrDevice& device, const VrSplashParameters& parameters)
    {
        // The lambda captures nothing and reaches the fixture through s_Test, which is set between
        // SetUp and TearDown.
        device.SetSplashFactory([](VrDevice& owner) {
            return NewTagged<VrSplashScreen>(kVrMemoryCategory, owner, s_Test->parameters);
        });
        // Must come before ShowSplash, because the factory reads the fixture's copy of the
        // parameters when the splash is built.
        this->parameters = parameters;
        device.ShowSplash();
        EXPECT_NE(device.GetSplash(), nullptr);
        return *device.GetSplash();
    }
    VrParts vr;
    ApplicationSettings settings;
    Texture2D* image = nullptr;
    VrSplashServices saved;
    VrSplashParameters parameters;
    static VrSplashScreenTest* s_Test;
};
VrSplashScreenTest* VrSplashScreenTest::s_Test = nullptr;

TEST(VrSplashQuadSize, TheLongerSideIsOneAndTheScaleAppliesToBoth)
{
    struct Case
    {
        int32_t width, height;
        float scale;
        float x, y;
    };
    // For 512 by 256 both sides are taken relative to 512, giving 1 and 0.5. A square image at
    // scale 2 gives 2 for both.
    const Case cases[] = {{512, 256, 1.0f, 1.0f, 0.5f}, {256, 512, 1.0f, 0.5f, 1.0f}, {300, 300, 2.0f, 2.0f, 2.0f}};
    for (const Case& c : cases)
    {
        const Vector2 size = VrSplashQuadSize(c.width, c.height, c.scale);
        EXPECT_FLOAT_EQ(size.x, c.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(size.y, c.y) << c.width << "x" << c.height;
    }
}

TEST_F(VrSplashScreenTest, WantsSplashFollowsTheSettingOrAnExistingHeadsetImage)
{
    VrDevice& device = Running(false);
    EXPECT_TRUE(device.WantsSplash()) << "the headset image exists";
    EXPECT_TRUE(device.TakesOverSplash());
    settings.splash.headsetImage = 987654; // names nothing
    EXPECT_FALSE(device.WantsSplash());
    // Either condition is enough: the id still names nothing, yet the setting alone now asks for
    // the splash.
    settings.splash.enabled = true;
    EXPECT_TRUE(device.WantsSplash());
}

TEST_F(VrSplashScreenTest, AnAsynchronousSplashHoldsTheSceneUntilItsTimeIsOverAndTheLoadWaits)
{
    VrDevice& device = Running(false);
    VrSplashParameters p;
    p.duration = 2.0;
    p.cameraPosition = Vector3(0, 1.5f, 0);
    VrSplashScreen& splash = Splash(device, p);
    Entity* camera = FindLiveEntity(splash.GetCameraEntity());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetComponent<Camera>()->GetClearMode(), 2u);
    EXPECT_EQ(camera->GetComponent<Camera>()->GetClearColor().a, 0.0f) << "transparent behind the headset image";
    EXPECT_FLOAT_EQ(static_cast<Transform*>(camera->GetTransform())->GetWorldPosition().y, 1.5f);

    // The first update starts the load and at once holds its activation, so the scene can't
    // replace the splash early.
    device.UpdateSplash();
    EXPECT_EQ(s_Loads, (std::vector<std::string>{"load async", "hold"}));
    EXPECT_TRUE(splash.IsStarted());
    EXPECT_NE(camera->GetComponent<Camera>()->GetCullingMask(), 0u) << "no layers: the camera draws the quad";
    EXPECT_FALSE(splash.ShownAsLayer());
    EXPECT_FLOAT_EQ(splash.GetQuadSize().x, 1.0f);
    EXPECT_FLOAT_EQ(splash.GetQuadSize().y, 0.5f);

    // Time over but the load has not reached its activation: keep showing.
    s_Now = 2.5;
    device.UpdateSplash();
    EXPECT_TRUE(splash.IsShowing());
    // Both conditions are now met, 2.5 seconds against a duration of 2.0 and the load at its
    // activation point, so the next update hides the quad.
    s_Load->SetState(kOperationPerformed);
    Entity* quad = FindLiveEntity(splash.GetQuadEntity());
    device.UpdateSplash();
    EXPECT_FALSE(splash.IsShowing());
    EXPECT_FALSE(quad->IsEffectivelyActive());
    // Allowed to activate; the device keeps the splash until the load is done.
    s_Loads.clear();
    // The log was emptied after the hiding update, so "allow" has to come from this separate one.
    device.UpdateSplash();
    EXPECT_EQ(s_Loads, (std::vector<std::string>{"allow"}));
    ASSERT_NE(device.GetSplash(), nullptr);
    // Read while the splash exists; the update after the load completes ends it.
    const InstanceId cameraId = splash.GetCameraEntity();
    s_Load->SetState(kOperationComplete);
    device.UpdateSplash();
    EXPECT_EQ(device.GetSplash(), nullptr);
    EXPECT_EQ(s_Load->GetRefCount(), 1) << "the splash released its reference";
    // Forgotten, not destroyed: the scene load replaces them.
    EXPECT_NE(FindLiveEntity(cameraId), nullptr);
}

TEST_F(VrSplashScreenTest, ASynchronousSplashLoadsTheSceneAfterItsTimeAndItsObjectsAreGone)
{
    VrDevice& device = Running(true);
    VrSplashParameters p;
    p.loadAsynchronously = false;
    p.duration = 1.0;
    p.followMode = 0;
    VrSplashScreen& splash = Splash(device, p);
    const InstanceId cameraId = splash.GetCameraEntity();
    const InstanceId quadId = splash.GetQuadEntity();
    // Lets LoadNow tell "load now with splash" from "load now".
    s_SplashCamera = cameraId;
    device.UpdateSplash();
    EXPECT_TRUE(s_Loads.empty()) << "nothing loads before the duration";
    // A device that shows layers: the camera draws nothing, the splash still waits.
    EXPECT_TRUE(splash.ShownAsLayer());
    // Taking the log also empties it, so the later check for "hide layers" alone proves that the
    // updates in between reported no further layer.
    EXPECT_EQ(VrCallLog::Take(), (std::vector<std::string>{"layer"}));
    EXPECT_EQ(FindLiveEntity(cameraId)->GetComponent<Camera>()->GetCullingMask(), 0u);
    s_Now = 0.9;
    device.UpdateSplash();
    EXPECT_TRUE(splash.IsShowing());
    // Exactly the duration: at 0.9 the splash still shows, at 1.0 it is over.
    s_Now = 1.0;
    device.UpdateSplash();
    EXPECT_FALSE(splash.IsShowing());
    // Hiding and loading are two updates. This one just hides; the next removes the objects and
    // then loads the scene.
    EXPECT_TRUE(s_Loads.empty());
    device.UpdateSplash();
    EXPECT_EQ(device.GetSplash(), nullptr);
    EXPECT_EQ(s_Loads, (std::vector<std::string>{"load now"}));
    EXPECT_EQ(VrCallLog::Take(), (std::vector<std::string>{"hide layers"}));
    EXPECT_EQ(FindLiveEntity(cameraId), nullptr);
    EXPECT_EQ(FindLiveEntity(quadId), nullptr);
}

TEST_F(VrSplashScreenTest, TheQuadFollowsTheHeadWithoutRoll)
{
    VrDevice& device = Running(false);
    VrSplashParameters p;
    // Far beyond the 4.1 seconds the steps below reach, so the splash doesn't end while the quad
    // is being followed.
    p.duration = 100.0;
    p.distance = 2.0f;
    VrSplashScreen& splash = Splash(device, p);
    Transform* camera = static_cast<Transform*>(FindLiveEntity(splash.GetCameraEntity())->GetTransform());
    Transform* quad = static_cast<Transform*>(FindLiveEntity(splash.GetQuadEntity())->GetTransform());
    // Turned a quarter about y and rolled: the first step takes the rotation without the roll.
    const float s = std::sqrt(0.5f);
    // A half angle of 45 degrees has sine and cosine both equal to the root of 0.5. The turn takes
    // forward from z to x, so at distance 2 the quad belongs at (2, 0, 0).
    const Quaternion quarter{0, s, 0, s};
    camera->SetWorldRotation(quarter);
    device.UpdateSplash();
    ExpectVectorNear(quad->GetWorldPosition(), Vector3(2, 0, 0));
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(std::fabs(Dot(quad->GetWorldRotation(), quarter)), 1.0f, 1e-5f);
    // The first step puts the quad straight in place; following starts with the steps after it.
    EXPECT_EQ(splash.GetFollowFraction(), 0.0f);

    // The head turns back: the quad follows by the fraction, the speed bounded.
    camera->SetWorldRotation(Quaternion::Identity());
    float lastFraction = 0.0f;
    // Forty steps of 0.1 seconds, from 0.1 to 4.0, with the bounds checked after each and the
    // fraction never allowed to fall.
    for (int step = 1; step <= 40; ++step)
    {
        s_Now = step * 0.1;
        device.UpdateSplash();
        EXPECT_LE(splash.GetFollowSpeed(), kVrSplashFollowMaxSpeed);
        EXPECT_LE(splash.GetFollowFraction(), kVrSplashFollowMaxFraction);
        EXPECT_GE(splash.GetFollowFraction(), lastFraction);
        lastFraction = splash.GetFollowFraction();
        EXPECT_NEAR(quad->GetWorldRotation().z, 0.0f, 1e-5f) << "no roll";
    }
    EXPECT_GT(lastFraction, 0.0f);
    // Close to the camera's forward again, at the distance.
    const Vector3 position = quad->GetWorldPosition();
    EXPECT_NEAR(std::sqrt(position.x * position.x + position.z * position.z), 2.0f, 1e-4f);
    // At distance 2 a z above 1.9 means the quad is within about 18 degrees of straight ahead.
    EXPECT_GT(position.z, 1.9f);

    // A rolled head leaves the quad level.
    const Quaternion roll{0, 0, std::sin(0.3f), std::cos(0.3f)};
    camera->SetWorldRotation(roll);
    s_Now += 0.1;
    device.UpdateSplash();
    EXPECT_NEAR(quad->GetWorldRotation().z, 0.0f, 1e-5f);
}

} // namespace
