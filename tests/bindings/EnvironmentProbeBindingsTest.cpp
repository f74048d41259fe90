// The environment probe's bindings on a loose probe reached through a wrapper
// of the engine's managed object class, on the test script runtime.
#include "bindings/EnvironmentProbeBindings.h"
#include "gfx/lights/environment/CubeMapFilter.h"
#include "gfx/materials/Material.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/ManagerTable.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

// Ties one probe to a script wrapper, with the probe manager and the script runtime running, so
// that tests can call a binding on the wrapper and read the result from the probe's own fields.
// Setup order matters: types are registered before their id tables are built, and the probe is
// created by id after that.
class EnvironmentProbeBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a new object system, whatever ran before it.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        EnvironmentProbeManager::Create();
        ASSERT_TRUE(runtime.Start());
        probe = static_cast<EnvironmentProbe*>(CreateObjectOfType(FindTypeById(kEnvironmentProbeClassId), 0,
                                                                  MemoryCategory::Default, 0));
        ASSERT_NE(probe, nullptr);
        probe->Reset();
        self = BindScriptObject(NewScriptObject(runtime.EngineObjectClass()), probe);
    }
    void TearDown() override
    {
        // Setup can stop at an assertion before the probe exists. When there is one it goes before
        // the manager and the object system.
        if (probe)
            DestroySceneObject(probe);
        EnvironmentProbeManager::Destroy();
        ShutdownObjectSystem();
    }
    static std::string Raised(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            // Class and message are joined into one string, so a test can search for either; a
            // call that returned gives an empty string.
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }

    template <class T> static T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    ScriptObject* Wrap(SceneObject* object)
    {
        // An object keeps the wrapper it already has, so wrapping one texture twice hands the
        // bindings the same script object.
        if (ScriptObject* cached = object->GetScriptObject())
            return cached;
        return BindScriptObject(NewScriptObject(runtime.EngineObjectClass()), object);
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    EnvironmentProbe* probe = nullptr;
    ScriptObject* self = nullptr;
};

TEST_F(EnvironmentProbeBindingsTest, ANegativeImportanceStoresZeroAndAGoneProbeRaises)
{
    {
        LogCapture log;
        EnvironmentProbe_SetImportance(self, -1);
        // The negative value is replaced by 0 and logged once; the setter does not raise.
        EXPECT_EQ(EnvironmentProbe_GetImportance(self), 0);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("importance"), std::string::npos);
    }
    EnvironmentProbe_SetImportance(self, 12);
    EXPECT_EQ(probe->importance, 12);
    // A null wrapper is how the gone probe is shown here, and even a getter raises for it.
    EXPECT_NE(Raised([] { EnvironmentProbe_GetImportance(nullptr); }).find("NullReferenceException"),
              std::string::npos);
}

TEST_F(EnvironmentProbeBindingsTest, ARenderIsFinishedOnlyUpToTheLastFinishedNumber)
{
    // A new probe's last finished number is -9999: that number counts as finished and the next
    // one, -9998, does not. The test is whether the number asked for is at most the last finished
    // one.
    EXPECT_TRUE(EnvironmentProbe_IsFinishedRendering(self, -9999));
    EXPECT_FALSE(EnvironmentProbe_IsFinishedRendering(self, -9998)) << "a new probe has finished nothing";
    probe->lastFinishedFrame = 5;
    EXPECT_TRUE(EnvironmentProbe_IsFinishedRendering(self, 5));
    EXPECT_FALSE(EnvironmentProbe_IsFinishedRendering(self, 6));
}

TEST_F(EnvironmentProbeBindingsTest, BlendingWithoutTheBlendShaderAnswersFalse)
{
    // The filter materials are kept outside the fixture, so they are reset before a test that
    // depends on the blend shader being absent.
    ResetCubeFilterMaterials();
    RenderTexture* target = Make<RenderTexture>();
    target->SetDimension(kTexDimCube);
    LogCapture log;
    // A real target passes the target check: the missing shader is what refuses.
    EXPECT_FALSE(EnvironmentProbe_BlendTextures(nullptr, nullptr, 1.5f, Wrap(target)));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].message, "The cube-map blend shader is missing");
    // The shader is still missing, yet the message is about the target: the target is checked
    // first.
    EXPECT_FALSE(EnvironmentProbe_BlendTextures(nullptr, nullptr, 1.5f, nullptr));
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].message, "Blending cube maps needs a target cube");
    DestroySceneObject(target);
}

TEST_F(EnvironmentProbeBindingsTest, WithTheBlendShaderTheFactorIsClampedIntoZeroToOne)
{
    // The property names may already exist from an earlier test, so they are set up only when
    // absent.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    ResetCubeFilterMaterials();
    auto* options = Make<GraphicsOptions>();
    SetManager(kGraphicsOptionsSlot, options);
    Shader* shader = Make<Shader>();
    // The shader is found by name, so its entry is added under its instance id and the name index
    // is rebuilt afterwards; without the rebuild the index would not know the new entry.
    options->GetShaderTable().entries[shader->GetInstanceId()] = kCubeBlendShaderName;
    options->GetShaderTable().RebuildNameIndex();
    RenderTexture* target = Make<RenderTexture>();
    target->SetDimension(kTexDimCube);
    // Factors outside the range are cut to its ends, 1.5 to 1 and -0.2 to 0, while 0.25 passes
    // unchanged.
    for (const auto& [factor, used] :
         {std::pair{1.5f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.25f, 0.25f}})
    {
        EXPECT_TRUE(EnvironmentProbe_BlendTextures(nullptr, nullptr, factor, Wrap(target))) << factor;
        Material* material = GetCubeBlendMaterial();
        ASSERT_NE(material, nullptr);
        // The factor is read back from the blend material, which shows the clamped value that the
        // blend was given.
        EXPECT_FLOAT_EQ(material->GetFloat(ShaderPropertyName(kCubeBlendFactorName).index), used) << factor;
    }
    ResetCubeFilterMaterials();
    // The slot is cleared before the options are destroyed, so the manager table never points at a
    // destroyed object.
    SetManager(kGraphicsOptionsSlot, nullptr);
    DestroySceneObject(target);
    DestroySceneObject(options);
}

TEST_F(EnvironmentProbeBindingsTest, SettingATextureRewritesTheProbesShaderSlot)
{
    EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    manager->AddProbe(*probe);
    manager->RebuildShaderArrays();
    // The probe must hold slot 0, because the helper below reads record 0.
    ASSERT_EQ(probe->shaderDataIndex, 0);
    RenderTexture* baked = Make<RenderTexture>();
    RenderTexture* custom = Make<RenderTexture>();
    // The slot's record is rewritten from the probe only when the manager is
    // told: a changed importance shows each write.
    auto slotImportance = [&] { return manager->GetShaderArrays().cubeRecords[0].importance; };

    EnvironmentProbe_SetMode(self, kProbeModeBaked);
    // Written straight to the field, past the setter, so that the record can pick up the 7 only
    // through the texture call that follows.
    probe->importance = 7;
    EnvironmentProbe_SetBakedTexture(self, Wrap(baked));
    EXPECT_EQ(slotImportance(), 7);

    probe->needsRefresh = 0;
    EnvironmentProbe_SetMode(self, kProbeModeCustom);
    probe->importance = 9;
    EnvironmentProbe_SetCustomTexture(self, Wrap(custom));
    EXPECT_EQ(probe->customTexture, custom->GetInstanceId());
    EXPECT_EQ(probe->GetTextureInUse(), custom) << "the custom mode uses the custom texture";
    EXPECT_EQ(probe->needsRefresh, 1);
    EXPECT_EQ(slotImportance(), 9) << "the manager was told";
    // The same texture again changes nothing and tells no one.
    probe->importance = 11;
    EnvironmentProbe_SetCustomTexture(self, Wrap(custom));
    // The probe now holds 11 while the record still says 9, so the repeated call did not rewrite
    // the slot.
    EXPECT_EQ(slotImportance(), 9);

    // The manager lets go of the probe before the textures that the probe refers to are destroyed.
    manager->RemoveProbe(*probe);
    DestroySceneObject(baked);
    DestroySceneObject(custom);
}

TEST_F(EnvironmentProbeBindingsTest, SettersStoreAndTheBoxComesFromTheOffsetAndHalfTheSize)
{
    probe->needsRefresh = 0;
    // The probe's own wrapper serves as the texture, since what is checked is that the setter
    // stores the instance id of the object behind the wrapper.
    EnvironmentProbe_SetBakedTexture(self, self);
    EXPECT_EQ(probe->bakedTexture, probe->GetInstanceId());
    EXPECT_EQ(probe->needsRefresh, 1) << "a new texture refreshes the probe";

    // A negative size still gives a positive box: -4 becomes a half size of 2, next to 1 and 3.
    // The loose probe has no position to add, so the box's centre is the offset itself.
    const Vector3 size(-4, 2, 6), centre(1, 2, 3);
    EnvironmentProbe_SetSize(self, &size);
    EnvironmentProbe_SetCenter(self, &centre);
    AABB bounds;
    EnvironmentProbe_GetBounds(self, &bounds);
    EXPECT_EQ(bounds.m_Center, centre);
    EXPECT_EQ(bounds.m_Extent, Vector3(2, 1, 3));

    EnvironmentProbe_SetTimeSlicing(self, 2);
    EXPECT_EQ(EnvironmentProbe_GetTimeSlicing(self), 2);
    // A switch kept as 0 or 1: 7 is stored as 1.
    EnvironmentProbe_SetHdr(self, 7);
    EXPECT_EQ(probe->hdr, 1);
    EnvironmentProbe_SetIntensity(self, 0.5f);
    EXPECT_EQ(EnvironmentProbe_GetIntensity(self), 0.5f);
}

TEST_F(EnvironmentProbeBindingsTest, TheCaptureOptionAndTheDynamicObjectsSwitchAreStoredThroughTheirRows)
{
    struct Case
    {
        const char* name;
        // A pointer to the field lets one loop check both setters, each against the byte it
        // writes.
        uint8_t EnvironmentProbe::*field;
    };
    const Case cases[] = {
        {"GannetCore.ReflectionProbe::set_captureOption", &EnvironmentProbe::captureOption},
        {"GannetCore.ReflectionProbe::set_renderDynamicObjects", &EnvironmentProbe::flag3},
    };
    for (const Case& c : cases)
    {
        const void* function = nullptr;
        // Searches the parallel name and function arrays up to the null name that ends them.
        for (uint32_t i = 0; kEnvironmentProbeBindings.names[i] && !function; ++i)
            if (std::string(kEnvironmentProbeBindings.names[i]) == c.name)
                function = kEnvironmentProbeBindings.functions[i];
        ASSERT_NE(function, nullptr) << c.name;
        // The untyped table pointer is given its signature here; unlike the camera switch, the
        // wrapper comes first and the value is a full 32-bit integer.
        auto set = ScriptTestRuntime::AsFunction<void (*)(ScriptObject*, int32_t)>(function);
        // Values other than zero, negative ones included, are stored as 1. The closing 0 shows
        // that the switch can also be turned off again.
        for (const auto& [value, stored] : {std::pair{0, 0}, std::pair{5, 1}, std::pair{-1, 1}, std::pair{0, 0}})
        {
            // The call is made as managed code would make it, so a raise comes back as an
            // exception object and null means that it returned normally.
            ScriptObject* exception = runtime.CallAsManaged([&] { set(self, value); });
            EXPECT_EQ(exception, nullptr) << c.name;
            EXPECT_EQ(probe->*c.field, stored) << c.name << " " << value;
        }
        // Without a probe the setter must raise, which shows here as an exception object that is
        // not null.
        EXPECT_NE(runtime.CallAsManaged([&] { set(nullptr, 1); }), nullptr) << c.name << " without a probe";
    }
}
