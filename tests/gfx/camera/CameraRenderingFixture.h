/*
 * Builds and takes down a small world in which a camera can cull and render, on a device that both
 * records calls and answers with the state last set on it. One fixture wires the display, camera
 * manager, class registry and message registry together; the one derived from it adds a job queue,
 * quality levels, settings and a camera. Some global slots point at objects the fixture owns, so
 * TearDown empties them and restores the saved hooks and capabilities before the fixture goes.
 */
#pragma once

// A camera on an active entity that culls and renders on a recording device
// keeping its viewport, matrices, stereo set-up and cube-face flag, with the
// materials, render textures, quality levels and job queue a render needs.
#include "BlitTestSupport.h"
#include "FakeVrModule.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/DeviceTypes.h"
#include "app/quality/QualityLevels.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"

#include <map>
#include <utility>
#include <vector>

class StereoDisplay : public FixedDisplay
{
public:
    using FixedDisplay::FixedDisplay;
    bool IsStereoDisplay() const override { return stereo; }
    bool stereo = false;
};

// The overridden setters pass the call to the recording base first and then keep the value, so the
// base's record stays complete while the getters return what was last set. Code that reads state,
// changes it and puts it back therefore sees its own values here.
class CameraStateDevice : public BlitRecordingDevice
{
public:
    void SetViewport(const RectInt& rect) override
    {
        BlitRecordingDevice::SetViewport(rect);
        viewport = rect;
    }
    void GetViewport(RectInt& out) override { out = viewport; }
    void SetWorldMatrix(const Matrix4x4& m) override
    {
        BlitRecordingDevice::SetWorldMatrix(m);
        matrices[0] = m;
    }
    void SetViewMatrix(const Matrix4x4& m) override
    {
        BlitRecordingDevice::SetViewMatrix(m);
        matrices[1] = m;
    }
    void SetProjectionMatrix(const Matrix4x4& m) override
    {
        BlitRecordingDevice::SetProjectionMatrix(m);
        matrices[2] = m;
    }
    const Matrix4x4& GetWorldMatrix() override { return matrices[0]; }
    const Matrix4x4& GetViewMatrix() override { return matrices[1]; }
    const Matrix4x4& GetProjectionMatrix() override { return matrices[2]; }
    void SetStereoMatrix(int32_t eye, int32_t kind, const Matrix4x4& m) override
    {
        BlitRecordingDevice::SetStereoMatrix(eye, kind, m);
        // A second set for the same eye and kind replaces the first; clear the map before a pass
        // to tell fresh entries from old ones.
        stereoMatrices[{eye, kind}] = m;
    }
    void SetStereoRenderingMode(int32_t mode) override
    {
        BlitRecordingDevice::SetStereoRenderingMode(mode);
        stereoModes.push_back(mode);
    }
    void SetCubeFaceMode(bool on) override
    {
        BlitRecordingDevice::SetCubeFaceMode(on);
        cubeFaceModes.push_back(on);
    }
    void SetDeviceFlagD(bool value) override
    {
        BlitRecordingDevice::SetDeviceFlagD(value);
        flagD = value;
    }
    bool GetDeviceFlagD() override { return flagD; }
    int GetDeviceType() const override { return type; }

    RectInt viewport{0, 0, 1, 1};
    Matrix4x4 matrices[3];
    std::map<std::pair<int32_t, int32_t>, Matrix4x4> stereoMatrices;
    std::vector<int32_t> stereoModes;
    std::vector<bool> cubeFaceModes;
    bool flagD = false;
    int32_t type = kDeviceTypeNull;
};

inline bool SameMatrix(const Matrix4x4& a, const Matrix4x4& b, float tolerance = 1e-5f)
{
    // The comparison is negated so that a NaN element counts as different: NaN <= tolerance is
    // false, and the negation then makes the function return false. A plain greater-than test
    // would let NaN pass as equal.
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(a[k] - b[k]) <= tolerance))
            return false;
    return true;
}

// The blit fixture with a camera's world: the screen and a new camera manager,
// the component, entity, behaviour, transform and camera classes with their
// initialisation hooks run, and the message registry built over them.
class CameraWorldFixture : public BlitFixture
{
public:
    static void RegisterCameraWorldClasses()
    {
        RegisterBlitClasses();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        if (!GetFormerFieldNameRegistry())
            CreateFormerFieldNameRegistry();
        RegisterClass<Camera>(
            {kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, &Camera::CleanupClass});
    }

protected:
    void SetUpCameraWorld(DisplayManager* display)
    {
        SetDisplayManager(display);
        DestroyCameraManager();
        CreateCameraManager();
        BlitFixture::SetUp();
        SetThreadGraphicsDevice(m_Device);
        // Anything the init hooks add to the message registry has to fall between Init and
        // BuildHandlerBits, so these three calls must keep their order.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
    }
    // Undoes the set-up from the inside out: the cleanup hooks run before the base fixture, with
    // its device, is torn down, and the display is taken away last.
    void TearDownCameraWorld()
    {
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        BlitFixture::TearDown();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
    }
    // A camera on a new active entity with a transform (placed before it wakes, when a position is given).
    Camera* MakeCameraEntity(Entity*& owner, const Vector3* position = nullptr)
    {
        owner = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform = static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        owner->AddComponent(transform);
        if (position)
            transform->SetLocalPosition(*position);
        // The entity is activated once its transform is placed but before the camera is attached,
        // so the camera joins an entity that is already active.
        owner->Activate();
        auto* made = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, owner, nullptr));
        made->Reset();
        return made;
    }
};

class CameraRenderingFixture : public CameraWorldFixture
{
public:
    static void RegisterCameraClasses()
    {
        RegisterCameraWorldClasses();
        RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels"});
        if (s_MoreClasses)
            s_MoreClasses();
    }

protected:
    void SetUp() override
    {
        // Both fields are filled in before SetUpCameraWorld, which runs the base set-up and then
        // hands m_Device to the thread.
        m_RegisterClasses = &RegisterCameraClasses;
        m_Device = &device;
        SetUpCameraWorld(&screen);
        // savedCaps was filled when the fixture was constructed, before this change, so Put brings
        // the old value back.
        GetGraphicsCaps().renderTextureFormatSupported[1] = true;
        StartBackgroundJobQueue("camera render", "cull", 2);
        savedPrepared = GetPreparedRenderDataHooks();
        InstallCameraCullPassHook();
        quality = static_cast<QualityLevels*>(
            CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        for (QualityLevel& level : quality->GetLevels())
            level.backBufferSamples = 0;
        // The slots are given objects that this fixture owns: settings is a member and quality is
        // destroyed by hand, so TearDown nulls both slots before either object goes.
        SetManager(kQualityLevelsSlot, quality);
        SetManager(kApplicationSettingsSlot, &settings);
        camera = MakeCamera(Vector3(0, 0, -10));
        GetCameraRenderHooks() = CameraRenderHooks();
    }
    void TearDown() override
    {
        SetVrModule(nullptr);
        GetCameraRenderHooks() = CameraRenderHooks();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        ShutdownDefaultJobQueue();
        GetPreparedRenderDataHooks() = savedPrepared;
        SetManager(kApplicationSettingsSlot, nullptr);
        SetManager(kQualityLevelsSlot, nullptr);
        DestroySceneObject(quality);
        TearDownCameraWorld();
        savedCaps.Put();
    }

    // The fixture's camera culled and rendered once with the render flags.
    void CullAndRender(uint32_t flags)
    {
        // The scope carries the result of the cull to the render, so both calls need the same one,
        // between Begin and End.
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera->CullWithDefaults(scope, 0);
        ASSERT_TRUE(camera->Render(scope, *GetShaderGlobalState(), nullptr, flags));
        CameraRenderScope::End(scope);
    }
    Camera* MakeCamera(const Vector3& position)
    {
        Entity* entity = nullptr;
        Camera* made = MakeCameraEntity(entity, &position);
        // Remembered so that TearDown destroys it; an entity made directly through
        // MakeCameraEntity does not get into this list.
        entities.push_back(entity);
        return made;
    }
    RenderTexture* MakeCubeTexture(int32_t size, int32_t dimension = kTexDimCube)
    {
        RenderTexture* texture = MakeTexture(size, size);
        texture->SetDimension(dimension);
        return texture;
    }

    static inline void (*s_MoreClasses)() = nullptr;
    // The capabilities these tests change.
    struct SavedCaps
    {
        // The initialisers read the capabilities when the fixture object is constructed, which
        // googletest does anew for each test and before SetUp. A capability that is not listed
        // here would stay changed for later tests; a new one needs both an initialiser and a line
        // in Put.
        int32_t technique = GetGraphicsCaps().stereoMode1Support;
        bool second = GetGraphicsCaps().supportsStereoMode2;
        bool cubes = GetGraphicsCaps().supportsCubeRenderTextures;
        int32_t maxSize = GetGraphicsCaps().maxRenderTextureSize;
        bool paths[2] = {GetGraphicsCaps().renderingPath2Allowed, GetGraphicsCaps().renderingPath3Allowed};
        bool clears[2] = {GetGraphicsCaps().clearsCubeFacesBeforeFilter, GetGraphicsCaps().clearsCubeMipsBeforeFilter};
        bool formats[3] = {GetGraphicsCaps().renderTextureFormatSupported[0],
                           GetGraphicsCaps().renderTextureFormatSupported[1],
                           GetGraphicsCaps().renderTextureFormatSupported[2]};
        void Put() const
        {
            GraphicsCaps& caps = GetGraphicsCaps();
            caps.stereoMode1Support = technique;
            caps.supportsStereoMode2 = second;
            caps.supportsCubeRenderTextures = cubes;
            caps.maxRenderTextureSize = maxSize;
            caps.renderingPath2Allowed = paths[0];
            caps.renderingPath3Allowed = paths[1];
            caps.clearsCubeFacesBeforeFilter = clears[0];
            caps.clearsCubeMipsBeforeFilter = clears[1];
            for (int i = 0; i < 3; ++i)
                caps.renderTextureFormatSupported[i] = formats[i];
        }
    } savedCaps;
    PreparedRenderDataHooks savedPrepared;
    CameraStateDevice device;
    // The 800 by 600 size gives the 4/3 aspect that a camera covering the full viewport has when
    // its aspect follows the viewport.
    StereoDisplay screen{800, 600};
    ApplicationSettings settings;
    QualityLevels* quality = nullptr;
    Camera* camera = nullptr;
    std::vector<Entity*> entities;
    FakeVrModule vr;
};
