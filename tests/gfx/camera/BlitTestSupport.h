/*
 * Provides a fixture that builds the global state blitting depends on, and a device that keeps
 * typed notes beside the base class's text log. SetUp registers the classes and then creates the
 * shader state, the main device, the surface registry and the texture pool; TearDown takes them
 * apart again. The helper functions record the textures, passes and shaders they make, and
 * TearDown uses these lists to clean up. A derived fixture changes the registered classes or the
 * device through two pointers that SetUp reads.
 */
#pragma once

// Materials whose shaders have a chosen number of drawable passes, render
// textures from a pool, and a device that notes every call, for the blit, the
// image-effect chain and the command-list replay.
#include "../materials/MaterialFixture.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "object/ManagerTable.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/shaders/StoredRenderState.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <string>
#include <vector>

// Notes the first keyword word at every quad, and the surfaces bound.
class BlitRecordingDevice : public RecordingGraphicsDevice
{
public:
    // The keywords are noted before the call is passed on, as they stand when the quad begins.
    // Without a global shader state nothing is noted, so the notes then fall behind the draws.
    void ImmediateBegin(int32_t primitive, const void* state) override
    {
        if (ShaderGlobalState* global = GetShaderGlobalState())
            keywordsAtDraw.push_back(global->keywords.words[0]);
        RecordingGraphicsDevice::ImmediateBegin(primitive, state);
    }
    void BeforeShaderPass() override
    {
        if (ShaderGlobalState* global = GetShaderGlobalState())
            keywordsAtPass.push_back(global->keywords.words[0]);
        RecordingGraphicsDevice::BeforeShaderPass();
    }
    // Keeps the history and the latest set-up. The copies hold plain surface pointers, so the
    // surfaces must outlive any look at them.
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override
    {
        bound.push_back(setup);
        current = setup;
        hasCurrent = true;
        RecordingGraphicsDevice::SetRenderTargetsDesc(setup);
    }
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override
    {
        // Until a first set-up arrives the base class answers; after that the answers follow what
        // was bound last.
        if (!hasCurrent)
            return RecordingGraphicsDevice::GetActiveColorSurface(out, index);
        // An index past the bound colours gives null: with one colour bound, index 0 is its
        // surface and index 1 is null.
        out = index < current.colorCount ? current.colors[index] : nullptr;
    }
    void GetActiveDepthSurface(RenderSurface*& out) override
    {
        if (!hasCurrent)
            return RecordingGraphicsDevice::GetActiveDepthSurface(out);
        out = current.depth;
    }
    // Before the first binding the device reports one colour surface and, below, -1 for no cube
    // face.
    int32_t GetActiveColorSurfaceCount() override { return hasCurrent ? current.colorCount : 1; }
    int32_t GetActiveCubeFace() override { return hasCurrent ? current.cubeFace : -1; }
    bool NeedsExplicitBlitTarget() override { return false; }
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override
    {
        // Noted before the jobs are handed on, because the dependency is passed along with them.
        jobBatches.push_back({count, !dependency.IsEmpty()});
        RecordingGraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
    }
    // This format and the HDR one below, 0 and 2, are the two that SetUp marks as supported.
    // Changing one here means changing it there.
    int32_t GetDefaultRenderTextureFormat() override { return 0; }
    int32_t GetDefaultHDRRenderTextureFormat() override { return 2; }

    // Calls of one name, in order.
    std::vector<std::string> ArgumentsOf(const std::string& name)
    {
        // Searches the calls logged since the last ClearCalls, by exact name. The copies stay
        // valid when the log is cleared afterwards.
        std::vector<std::string> out;
        for (const Call& call : Calls())
            if (call.name == name)
                out.push_back(call.arguments);
        return out;
    }

    std::vector<uint32_t> keywordsAtDraw;
    std::vector<uint32_t> keywordsAtPass;
    // Per device-job batch: its job count and whether it waited on a fence.
    std::vector<std::pair<int32_t, bool>> jobBatches;
    std::vector<RenderTargetSetup> bound;
    RenderTargetSetup current = {};
    bool hasCurrent = false;
};

class BlitFixture : public MaterialTest
{
protected:
    // Static, so that its address fits the plain function pointer m_RegisterClasses.
    static void RegisterBlitClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterRenderTextureClass();
    }
    void SetUp() override
    {
        // Goes first, because the textures and materials made later need their classes registered.
        SetUpMaterialsWith(m_RegisterClasses);
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(m_Device);
        SurfaceOwnerRegistry::Create();
        CreateRenderTexturePool();
        SetCurrentCameraRectQuery(&CameraRect);
        GetGraphicsCaps().renderTextureFormatSupported[0] = true;
        GetGraphicsCaps().renderTextureFormatSupported[2] = true;
        // The built-in materials are cached globally. Without this reset a test could find the one
        // an earlier test made.
        ResetBlitMaterials();
        ResetImageEffectSupportLog();
    }
    void TearDown() override
    {
        // The textures go first, while the device, the pool and the surface registry they may use
        // still exist.
        for (RenderTexture* texture : m_Textures)
            DestroySceneObject(texture);
        m_Textures.clear();
        ResetBlitMaterials();
        // Set only when the test called InstallBlitShader. The manager slot is emptied before the
        // object is destroyed, so it does not point at freed memory in between.
        if (m_Options)
        {
            SetManager(kGraphicsOptionsSlot, nullptr);
            DestroySceneObject(m_Options);
            m_Options = nullptr;
        }
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->DestroyAll();
        DeleteRenderTexturePool();
        SetCurrentCameraRectQuery(nullptr);
        SurfaceOwnerRegistry::Destroy();
        // Drops the reference that MaterialWithPasses took for the fixture.
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        m_Passes.clear();
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        m_PassShaders.clear();
        ForgetShaderInMaterialsNow(nullptr);
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }
    // What the set-up registers and the device it makes the main one; a fixture
    // with more classes or a device of its own sets them before the set-up.
    void (*m_RegisterClasses)() = &RegisterBlitClasses;
    // The device is constructed after this pointer. Taking its address early is fine, since
    // nothing uses it before SetUp.
    BlitRecordingDevice* m_Device = &device;
    static bool CameraRect(RectInt& out)
    {
        out = {0, 0, 256, 128};
        return true;
    }

    // A material whose shader's sub-shader has the number of passes, each with
    // a vertex and a fragment program.
    Material* MaterialWithPasses(int passes, const char* name = "BlitShader")
    {
        Shader* shader = PropertyShader(name);
        m_PassShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        // Empties the sub-shader first, so the number of passes is exactly the one asked for; 0
        // leaves it without any.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        for (int i = 0; i < passes; ++i)
        {
            auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
            pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
            AttachTestPrograms(*pass, shader, name);
            // The fixture's own reference keeps the pass alive until TearDown, even if the shader
            // lets go of it earlier.
            pass->AddReference();
            m_Passes.push_back(pass);
            sub->AppendPass(pass);
        }
        Material* material = MakeMaterial(shader);
        // Tests look for this name in logged messages.
        material->SetName("Blitter");
        return material;
    }

    // Sets up the description only. A test that needs the surfaces beforehand calls Create itself.
    // TearDown destroys the texture.
    RenderTexture* MakeTexture(int32_t width, int32_t height, int32_t usage = 0)
    {
        auto* texture = static_cast<RenderTexture*>(
            CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetUsageMode(usage);
        // Must follow the size: a 4 x 8 texture gets texels of 0.25 by 0.125 from it.
        texture->UpdateTexelSizeAndMipCount(false);
        m_Textures.push_back(texture);
        return texture;
    }

    // Makes the material's shader the one the built-in blit material is made from.
    void InstallBlitShader(Material* material, const char* name = kBlitShaderName)
    {
        // Call this once per test: m_Options holds a single object, and TearDown destroys only
        // that one.
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, m_Options);
        m_Options->GetShaderTable().entries[material->GetShader()->GetInstanceId()] = name;
        // The entry is written straight into the table, so the index used for finding shaders by
        // name has to be rebuilt.
        m_Options->GetShaderTable().RebuildNameIndex();
    }

    static bool Logged(const std::string& part)
    {
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.message.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Valid only between SetUp and TearDown, which create and destroy the state.
    ShaderGlobalState& State() { return *GetShaderGlobalState(); }

    std::vector<ShaderPass*> m_Passes;
    // Ids and not pointers, so the passes can be removed without touching the shader objects.
    std::vector<InstanceId> m_PassShaders;
    std::vector<RenderTexture*> m_Textures;
    GraphicsOptions* m_Options = nullptr;
    BlitRecordingDevice device;
};
