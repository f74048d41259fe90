/*
 * Puts up the services a tree renderer needs and gives tests short ways to drive one. SetUp
 * extends the base test: it installs devices, managers and global shader state, then registers a
 * billboard shader and makes prototype 0 and a viewer. A test places its trees, calls
 * MakeRenderer, aims with LookFrom and runs Pass, which uses the renderer unchecked, so
 * MakeRenderer has to come first. The remaining helpers copy mesh data into plain vectors that can
 * be compared.
 */
#pragma once

// A tree renderer over a 1000 x 1000 terrain of one wide mesh prototype, with
// the billboard shader in the graphics options, a camera and the recording device.

#include "TreeTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "resources/objects/ComponentCreation.h"
#include "support/FixedDisplay.h"
#include "support/RecordingGraphicsDevice.h"
#include "terrain/TreeBillboardAtlas.h"
#include "terrain/TreeRenderer.h"

#include <algorithm>
#include <memory>
#include <vector>

class TreeRendererFixture : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The caps are global and outlive the test, so the old value is kept for TearDown to put
        // back.
        m_SavedFormatSupport = GetGraphicsCaps().renderTextureFormatSupported[0];
        GetGraphicsCaps().renderTextureFormatSupported[0] = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        BeginGrabTextures();
        CreateTransientMeshPool();
        options = Make<GraphicsOptions>();
        SetManager(kGraphicsOptionsSlot, options);
        StoredShader form = StoredForm(kTreeBillboardShaderName, {StoredSub({GrabPass("T")})});
        StoredProperty atlas = DeclaredTreeProperty(kTreeBillboardAtlasProperty, 4, 0);
        form.properties.push_back(atlas);
        Shader* shader = Build(form);
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(kTreeBillboardShaderName);
        // The entries were edited directly, so the name index has to be rebuilt to take in the new
        // shader.
        options->GetShaderTable().RebuildNameIndex();
        // Wider (4) than tall (2), standing from 0 to 2.
        asset->GetHeightmap().SetSize(Vector3(1000, 10, 1000));
        Entity* prefab = MeshPrefab("Wide", MakeMesh(Vector3(0, 1, 0), Vector3(2, 1, 2)),
                                    MakeMaterial(TreeShader(true, true, true)));
        Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
        Trees().RefreshPrototypeData();
        const char* const further[] = {"Camera", nullptr};
        viewer = CreateEntityWithComponentsEx("Viewer", true, 0, "Transform", further);
        camera = viewer->GetComponent<Camera>();
        camera->Reset();
    }
    void TearDown() override
    {
        // The renderer goes first because it was built on Trees() and works with the managers and
        // devices taken down below.
        renderer.reset();
        Trees().DestroyPrototypeObjects();
        DestroyEntityWithComponents(viewer);
        ShrinkCameraTransientLists();
        EndGrabTextures();
        DestroyTransientMeshPool();
        SetManager(kGraphicsOptionsSlot, nullptr);
        // The base cleanup runs in the middle, while shader state, camera manager and devices are
        // still in place.
        TreeTest::TearDown();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        GetGraphicsCaps().vertexColorsBlueFirst = false;
        GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedFormatSupport;
    }
    // A second call replaces the renderer and leaves the earlier reference dangling.
    TreeRenderer& MakeRenderer()
    {
        renderer = std::make_unique<TreeRenderer>(&Trees(), Vector3(0, 0, 0));
        return *renderer;
    }
    // A tree at world (x, 0, z) of the 1000 x 1000 terrain.
    void Place(float x, float z, PackedColor color = PackedColor(255, 255, 255, 255))
    {
        PlacedTree tree = Tree(x / 1000.0f, z / 1000.0f, 0);
        tree.color = color;
        tree.secondaryColor = PackedColor(255, 255, 255, 255);
        Trees().instances.PushBack(tree);
    }
    void LookFrom(const Vector3& position, const Vector3& angles = Vector3(0, 0, 0))
    {
        Transform* t = viewer->GetComponent<Transform>();
        t->SetLocalPosition(position);
        t->SetLocalEulerAngles(angles, kRotationZXY);
        // Has the camera take its view from the transform just moved, so the next pass sees the
        // new pose.
        camera->ResetWorldToViewMatrix();
    }
    void Pass(float distance, float start, float fade)
    {
        DynamicArray<Light*> none(MemoryCategory::Default);
        renderer->RenderForCamera(camera, none, distance, start, fade, 50, 0);
    }
    static std::vector<Vector2> TexCoords(const Mesh& mesh, int set)
    {
        std::vector<Vector2> out(mesh.GetVertexCount());
        // Writes the coordinates as pairs of floats, which relies on Vector2 being two packed
        // floats.
        mesh.GetTexCoords(set, reinterpret_cast<float*>(out.data()), 2);
        return out;
    }
    static std::vector<uint32_t> Indices(const Mesh& mesh)
    {
        DynamicArray<uint32_t> out(MemoryCategory::Default);
        // A mesh without sections has no section 0 to read and gives an empty list.
        if (mesh.GetSectionCount() != 0)
            mesh.GetSectionIndices(0, out);
        return std::vector<uint32_t>(out.begin(), out.end());
    }
    static std::vector<uint8_t> ColorBytes(const Mesh& mesh, uint32_t vertex)
    {
        const StridedPointer colors = mesh.GetColorBegin();
        // Steps by the stride, since colours need not be packed; the four bytes come back in
        // stored order.
        const uint8_t* p = colors.pointer + size_t(vertex) * colors.stride;
        return {p[0], p[1], p[2], p[3]};
    }

    // Members held by value exist before SetUp and outlive TearDown, which clears the global
    // pointers to them.
    ApplicationSettings settings;
    RecordingGraphicsDevice device;
    FixedDisplay screen{64, 64};
    GraphicsOptions* options = nullptr;
    Entity* viewer = nullptr;
    Camera* camera = nullptr;
    std::unique_ptr<TreeRenderer> renderer;
    bool m_SavedFormatSupport = false;
};

