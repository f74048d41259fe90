/*
 * Sets up a scene in which lighting code can find its objects and a graphics device. Registration
 * runs the base class's list first and then adds the renderer, terrain, texture, material and
 * manager classes. Device, property names, keywords and global shader state are in place before
 * the base set-up runs; the render options are made after it and put in their manager slot.
 * Tear-down takes these apart in roughly the opposite order.
 */
#pragma once

// Lights, rigid mesh renderers, terrains, textures, materials and the scene
// render options on a fresh object system, with one subclass of each looked-up
// class, and the null device for uploads.
#include "../../gfx/lights/LightTestSupport.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "object/ManagerTable.h"
#include "terrain/Terrain.h"

// Adds nothing to Light but a class of its own, so a test can tell an exact class match from an
// inherited one.
class SubclassedLight : public Light
{
    GANNET_CLASS(SubclassedLight, Light)
public:
    using Light::Light;
};

class SubclassedTerrain : public Terrain
{
    GANNET_CLASS(SubclassedTerrain, Terrain)
public:
    using Terrain::Terrain;
};

class SubclassedRigidMeshRenderer : public RigidMeshRenderer
{
    GANNET_CLASS(SubclassedRigidMeshRenderer, RigidMeshRenderer)
public:
    using RigidMeshRenderer::RigidMeshRenderer;
};

class LightingSceneFixture : public LightFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightFixture::RegisterMoreClasses();
        RegisterClass<SubclassedLight>({9501, "SubclassedLight"});
        RegisterRendererClass();
        RegisterClass<RigidMeshRenderer>({kRigidMeshRendererClassId, "RigidMeshRenderer"});
        RegisterClass<SubclassedRigidMeshRenderer>({9502, "SubclassedRigidMeshRenderer"});
        RegisterTerrainClass();
        RegisterClass<SubclassedTerrain>({9503, "SubclassedTerrain"});
        RegisterTextureClass();
        RegisterTexture2DClass();
        Material::Register();
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderOptionsClass();
    }
    void SetUp() override
    {
        SetMainGraphicsDevice(&device);
        InitShaderPropertyNames();
        // Tear-down leaves the registry standing, so a later set-up in the same process finds it
        // already made.
        if (!KeywordRegistryExists())
            InitKeywordRegistry();
        ShaderGlobalState::Create();
        LightFixture::SetUp();
        SceneRenderOptions::InitClass();
        options = MakeLoose<SceneRenderOptions>();
        SetManager(kSceneRenderOptionsSlot, options);
    }
    void TearDown() override
    {
        // Emptied before the base tear-down, so the manager table holds no pointer to the options
        // while loose objects are taken down.
        SetManager(kSceneRenderOptionsSlot, nullptr);
        LightFixture::TearDown();
        SceneRenderOptions::CleanupClass();
        ShaderGlobalState::Destroy();
        SetMainGraphicsDevice(nullptr);
    }
    // Turns a property name into its index, the form in which properties are looked up.
    static int32_t PropertyId(const char* name)
    {
        ShaderPropertyName property;
        property.SetFromName(name);
        return property.index;
    }

    NullGraphicsDevice device;
    SceneRenderOptions* options = nullptr;
};
