// The VR splash's quad drawn through the Vulkan device on lavapipe with the
// material the splash made, its unlit shader carrying a Vulkan program
// compiled from our own GLSL (shaders/unlittexture.*) beside its OpenGL one.

#include "../gfx/shaders/RuntimeShaderFixture.h"
#include "../gfx/shaders/ShaderFileFixture.h"
#include "VrSplashPixels.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "object/ManagerTable.h"
#include "platform/vulkan/VulkanLoader.h"
#include "registration/RegisterAllTypes.h"
#include "support/FixedDisplay.h"
#include "support/VulkanTestEnvironment.h"
#include "tools/builtin/GLSLShaderFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Reads a compiled shader stage whole, in blocks of up to 4096 bytes: a file of 9000 bytes comes
// in as 4096, 4096 and 808, and the next read of 0 ends the loop. A file that cannot be opened
// gives an empty vector, which SetUp turns into a failure.
std::vector<uint8_t> CompiledStage(const char* name)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen((std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/" + name + ".spv").c_str(), "rb"))
    {
        uint8_t buffer[4096];
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + read);
        std::fclose(file);
    }
    return bytes;
}

// The Vulkan counterpart of the OpenGL splash fixture. Its shader is written to bytes and read
// back as a shader file, with both the GLSL text and the compiled Vulkan stages in it, so the
// device has to pick the program meant for it.
class VrSplashOnVulkanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GANNET_REQUIRE_LAVAPIPE();
        vr.SetUp();
        SetMainGraphicsDevice(nullptr);
        // Destroyed only after the global pointer to it was cleared, to make room for the Vulkan
        // device.
        vr.graphics.reset();
        ShutdownObjectSystem();
        InitObjectSystem();
        // All types are registered in the fresh object system before the id tables are built from
        // them.
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&screen);
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        VertexFormatCache::Destroy();
        // The creators must be in place before the device is asked for on the next line.
        InstallVulkanDeviceCreators();
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        // Gives the device a target to draw to before the splash does anything; the pixels are
        // read from the device afterwards.
        BindBackBufferAsTarget(*device);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();

        const std::vector<uint8_t> vertex = CompiledStage("unlittexture.vert");
        const std::vector<uint8_t> fragment = CompiledStage("unlittexture.frag");
        ASSERT_FALSE(vertex.empty());
        ASSERT_FALSE(fragment.empty());
        // Holds bare pointers into the two vectors, so both must stay alive and unchanged until
        // the shader bytes are written. The values name the matrix and the main texture by the
        // same names the shader's properties use.
        const VulkanPassPrograms programs{vertex.data(),           vertex.size(), fragment.data(), fragment.size(),
                                          "UnlitValues",           64,
                                          {{"_ProgramMVP", 0, true}}, {{kVrSplashMainTexture, 1}}};
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        std::string error;
        // Nothing is thrown on failure: the result is false and the reason is in error, which the
        // assertion prints.
        ASSERT_TRUE(WriteGLSLShaderBytes(bytes, kVrSplashShaderName,
                                         {{ShaderTagRegistry::Intern("ForwardBase"), kVrSplashUnlitGLSL,
                                           kVrSplashChannels, GLSLBlend::Opaque, &programs}},
                                         {VrSplashMainTextureProperty()}, true, error))
            << error;
        shader = MakeShader();
        shader->SetName(kVrSplashShaderName);
        // ReadShader takes a standard vector, so the bytes are copied out of the engine's array.
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
        // Without this entry and the rebuilt index the splash could not find the shader by its
        // name.
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(kVrSplashShaderName);
        options->GetShaderTable().RebuildNameIndex();
        saved = GetVrSplashServices();
        GetVrSplashServices() = {nullptr, nullptr, [] { return 0.0; }};
    }
    void TearDown() override
    {
        if (!device)
            return;
        GetVrSplashServices() = saved;
        // The headset is shut down first, while the shader, the object system and the Vulkan
        // device it draws with all still exist.
        if (vr.device)
        {
            vr.device->Shutdown();
            vr.device.reset();
        }
        // Null when SetUp stopped between making the device and making the shader, for instance
        // because a compiled stage was missing.
        if (shader)
            RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
        // The splash's textures and meshes go while the device lives.
        ShutdownObjectSystem();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        VertexFormatCache::Destroy();
        // The global pointers are cleared before the device is deleted.
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        // Deleted under the memory category named here, and before the Vulkan context it was made
        // on is shut down.
        DeleteTagged(device, kGraphicsDeviceCategory);
        DestroyTextureIdMap();
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
        Texture::CleanupType();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        vr.TearDown();
    }

    VrParts vr;
    ApplicationSettings settings;
    FixedDisplay screen{kVrSplashTargetSide, kVrSplashTargetSide};
    // Stays null when the test is skipped for want of lavapipe, and TearDown then returns at once.
    VulkanGraphicsDevice* device = nullptr;
    Shader* shader = nullptr;
    GraphicsOptions* options = nullptr;
    VrSplashServices saved;
};

TEST_F(VrSplashOnVulkanTest, TheQuadShowsTheHeadsetImageUprightAtItsShape)
{
    // Checked first because a shader without a usable Vulkan program would leave the first
    // sub-shader empty. The message then names the cause, where the pixel check could only report
    // a wrong picture.
    ASSERT_FALSE(shader->GetRuntimeShader()->GetSubShaders()[0]->passes.empty()) << "no pass for Vulkan";
    // The same check as on OpenGL, with the texture kind and the read given in Vulkan's terms. The
    // read's own result is all there is to test here, as no separate error state is asked for.
    ExpectSplashQuadUprightAtItsShape(vr, settings, *device, shader, kTexDim2D, [this](uint8_t* rgba) {
        return device->ReadPixelsToBytes(0, 0, kVrSplashTargetSide, kVrSplashTargetSide, rgba);
    });
}

} // namespace
