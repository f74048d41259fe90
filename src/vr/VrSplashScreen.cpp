/*
 * Shows a splash image in the headset while the first scene loads, then hands over to that scene.
 * The constructor makes a camera and an anchor entity, and the first Update places the image and
 * may begin an asynchronous load that is held back from completing. Update is to be called
 * repeatedly until it returns false: it moves the image with the head, waits out the duration,
 * hides the image and, on a later call, lets the scene in. Objects are kept as instance ids and
 * looked up at each use, because a scene load can destroy them in between.
 */
#include "vr/VrSplashScreen.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshInCode.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "platform/windows/SystemServices.h"
#include "resources/AsyncLoader.h"
#include "resources/SceneManager.h"
#include "resources/SceneLoadTask.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "vr/VrDevice.h"
#include "vr/VrNames.h"

#include <algorithm>
#include <cmath>

namespace
{

// This is 180 / pi: acos gives radians, while the follow threshold is compared with degrees.
constexpr float kDegreesPerRadian = 57.29577951308232f;
constexpr uint32_t kClearWithColor = 2;
constexpr MemoryCategory kSplashMeshCategory = MemoryCategory(87);

AsyncOperation* LoadFirstSceneAsync()
{
    return LoadFirstScene(true);
}

void LoadFirstSceneNow()
{
    LoadFirstScene(false);
}

// All splash timing must go through this one clock, since start time, duration and follow steps
// are compared with each other. A clock set in the services replaces the time since start-up.
double Now()
{
    const VrSplashServices& services = GetVrSplashServices();
    return services.now ? services.now() : GetTimeSinceStartup();
}

Transform* TransformOf(InstanceId entityId)
{
    Entity* entity = FindLiveEntity(entityId);
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// The application's VR splash image when it names a texture that exists.
Texture* ApplicationSplashImage()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    const InstanceId id = settings ? settings->splash.headsetImage : 0;
    return id ? dynamic_cast<Texture*>(ObjectRef::Get(id)) : nullptr;
}

Vector3 Forward(const Quaternion& rotation)
{
    return RotateVectorByQuaternion(rotation, Vector3(0.0f, 0.0f, 1.0f));
}

Mesh* MakeQuadMesh()
{
    Mesh* mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kSplashMeshCategory);
    if (!mesh)
        return nullptr;
    // A unit quad facing the camera (its front towards -z), texture upright.
    const Vector3 positions[4] = {Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, -0.5f, 0), Vector3(-0.5f, 0.5f, 0),
                                  Vector3(0.5f, 0.5f, 0)};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Both triangles wind the same way, clockwise as seen from -z, and share the edge between
    // vertices 1 and 2. Reversing one would turn its front away from the camera.
    const uint16_t indices[6] = {0, 2, 1, 2, 3, 1};
    mesh->SetVertices(positions, 4);
    mesh->SetTexCoords(0, uvs, 2, 4);
    mesh->SetSectionCount(1, false);
    mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
    mesh->UploadToGpu();
    return mesh;
}

} // namespace

VrSplashParameters DefaultVrSplashParameters()
{
    return VrSplashParameters{};
}

VrSplashServices& GetVrSplashServices()
{
    // The table is handed out by reference, so its entries can be replaced. The null clock selects
    // the default time in Now.
    static VrSplashServices s_Services{&LoadFirstSceneAsync, &LoadFirstSceneNow, nullptr};
    return s_Services;
}

Vector2 VrSplashQuadSize(int32_t width, int32_t height, float scale)
{
    // An image without a usable size gets a square, which also keeps the division below away from
    // zero.
    if (width <= 0 || height <= 0)
        return Vector2(scale, scale);
    const float ratio = float(width) / float(height);
    // The longer side becomes 1 before scaling. With scale 1, 1920 x 1080 gives 1 by 0.5625, and
    // 512 x 1024 gives 0.5 by 1.
    const Vector2 size = ratio > 1.0f ? Vector2(1.0f, 1.0f / ratio) : Vector2(ratio, 1.0f);
    return Vector2(size.x * scale, size.y * scale);
}

VrSplashScreen::VrSplashScreen(VrDevice& device, const VrSplashParameters& parameters)
    : m_Device(device), m_LoadAsynchronously(parameters.loadAsynchronously ? 1 : 0),
      m_Duration(parameters.duration), m_Distance(parameters.distance),
      m_FollowHead(parameters.followMode == 1 ? 1 : 0)
{
    const char* const cameraComponents[] = {"Camera", nullptr};
    Entity* cameraEntity = CreateEntityWithComponents(kVrSplashCameraName, "Transform", cameraComponents);
    if (!cameraEntity)
        return;
    m_CameraEntity = cameraEntity->GetInstanceId();
    Transform* cameraTransform = static_cast<Transform*>(cameraEntity->GetTransform());
    cameraTransform->SetWorldPosition(parameters.cameraPosition);
    if (Camera* camera = cameraEntity->GetComponent<Camera>())
    {
        camera->SetClearMode(kClearWithColor);
        // The configured background is used only when the application has no splash image of its
        // own; with one, the surroundings are cleared to black with zero alpha.
        camera->SetClearColor(ApplicationSplashImage() ? Color{0.0f, 0.0f, 0.0f, 0.0f} : parameters.background);
    }
    Entity* quadEntity = CreateEntityWithComponents(kVrSplashQuadEntityName, "Transform", nullptr);
    if (!quadEntity)
        return;
    m_QuadEntity = quadEntity->GetInstanceId();
    // This entity is only the anchor, starting at the camera's position. The visible quad becomes
    // its child in Place, so moving, hiding or destroying the anchor takes the quad along.
    static_cast<Transform*>(quadEntity->GetTransform())->SetWorldPosition(cameraTransform->GetWorldPosition());
}

VrSplashScreen::~VrSplashScreen()
{
    if (m_LoadOperation)
    {
        // A splash that goes early lets the scene come in all the same.
        m_LoadOperation->SetCompletionAllowed(true);
        m_LoadOperation->Release();
    }
    // After Forget both ids are zero, so a splash that finished normally has no entities left to
    // destroy here.
    for (InstanceId id : {m_CameraEntity, m_QuadEntity})
        if (Entity* entity = FindLiveEntity(id))
            DestroyEntityHierarchy(entity);
    // Material and mesh are objects of their own that go with neither entity, and Forget keeps
    // their ids, so they are destroyed here. They go after the entities that use them.
    if (SceneObject* material = ObjectRef::Get(m_Material))
        DestroySceneObject(material);
    if (SceneObject* mesh = ObjectRef::Get(m_Mesh))
        DestroySceneObject(mesh);
}

void VrSplashScreen::Place(int32_t textureId, float scale)
{
    // The image is chosen in order: the given texture, the application's splash image, the
    // built-in default. An id that names something other than a texture falls through like a
    // missing one.
    Texture* texture = textureId ? dynamic_cast<Texture*>(ObjectRef::Get(textureId)) : nullptr;
    if (!texture)
        texture = ApplicationSplashImage();
    if (!texture)
        texture = GetBuiltinDefaultTexture();
    if (!texture)
        return;
    m_QuadSize = VrSplashQuadSize(texture->GetDataWidth(), texture->GetDataHeight(), scale);

    Transform* cameraTransform = TransformOf(m_CameraEntity);
    Transform* quadTransform = TransformOf(m_QuadEntity);
    // The layer lies straight ahead at the splash distance, unrotated, with the same size as the
    // quad below.
    VrSplashLayer layer{texture, {0.0f, 0.0f, m_Distance}, {0.0f, 0.0f, 0.0f, 1.0f}, {m_QuadSize.x, m_QuadSize.y}};
    m_ShownAsLayer = m_Device.ShowLayer(&layer);
    if (m_ShownAsLayer)
    {
        // The runtime shows the image: the splash camera draws nothing.
        if (Entity* entity = FindLiveEntity(m_CameraEntity))
            if (Camera* camera = entity->GetComponent<Camera>())
                camera->SetVisibleLayers(0);
    }

    // The quad is built even when the runtime shows the layer; in that case the camera's empty
    // layer mask keeps it from being drawn.
    const char* const quadComponents[] = {"MeshHolder", "RigidMeshRenderer", nullptr};
    Entity* quad = CreateEntityWithComponents(kVrSplashQuadName, "Transform", quadComponents);
    if (!quad || !quadTransform || !cameraTransform)
        return;
    Transform* transform = static_cast<Transform*>(quad->GetTransform());
    transform->SetParent(quadTransform, 0);
    transform->SetLocalPosition(Vector3(0.0f, 0.0f, m_Distance));
    transform->SetLocalScale(Vector3(m_QuadSize.x, m_QuadSize.y, 1.0f));

    Mesh* mesh = MakeQuadMesh();
    m_Mesh = mesh ? mesh->GetInstanceId() : 0;
    if (MeshHolder* holder = quad->GetComponent<MeshHolder>(); holder && mesh)
        holder->SetMesh(mesh);
    const GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(kVrSplashShaderName) : nullptr;
    if (!shader)
        shader = FindBuiltinShader(kVrSplashBuiltinShaderResource);
    Material* material = shader ? CreateMaterialForShader(shader, 0) : nullptr;
    if (!material)
        return;
    m_Material = material->GetInstanceId();
    material->SetTexture(ShaderPropertyName(kVrSplashMainTexture).index, texture);
    if (RigidMeshRenderer* renderer = quad->GetComponent<RigidMeshRenderer>())
    {
        renderer->SetSingleMaterialSlot();
        renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
        m_QuadRenderer = renderer->GetInstanceId();
    }
}

void VrSplashScreen::FollowHead()
{
    Transform* cameraTransform = TransformOf(m_CameraEntity);
    Transform* quadTransform = TransformOf(m_QuadEntity);
    if (!cameraTransform || !quadTransform)
        return;
    const double now = Now();
    // The step is measured from the previous call. Update sets the last time when the splash
    // starts, so the first step does not reach back to zero.
    const float dt = float(now - m_LastFollowTime);
    m_LastFollowTime = now;
    const Quaternion cameraRotation = cameraTransform->GetWorldRotation();
    Quaternion target = cameraRotation;
    // The first call takes the camera's rotation outright, so the image begins in front of the
    // viewer; gradual following starts with the second call.
    if (!m_Following)
        m_Following = 1;
    else
    {
        const Quaternion quadRotation = quadTransform->GetWorldRotation();
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN, hence the clamp.
        const float cosine = std::clamp(Dot(Forward(cameraRotation), Forward(quadRotation)), -1.0f, 1.0f);
        const float angle = std::acos(cosine) * kDegreesPerRadian;
        const float acceleration =
            angle < kVrSplashFollowThreshold ? angle * kVrSplashFollowFactor : kVrSplashFollowMaxAcceleration;
        // Speed builds up from the acceleration, and the fraction from the speed, so the catch-up
        // changes smoothly. The fraction is the share of the remaining turn covered in one call:
        // at 0.25, an angle of 40 degrees shrinks to 30.
        m_FollowSpeed = std::clamp(m_FollowSpeed + acceleration * dt, kVrSplashFollowMinSpeed, kVrSplashFollowMaxSpeed);
        m_FollowFraction += m_FollowSpeed * dt;
        if (m_FollowFraction < 0.0f)
            m_FollowFraction = m_FollowSpeed = 0.0f;
        m_FollowFraction = std::min(m_FollowFraction, kVrSplashFollowMaxFraction);
        target = QuaternionSlerp(quadRotation, cameraRotation, m_FollowFraction);
    }
    // No roll: the image stays level.
    target.z = 0.0f;
    // Clearing z changes the length, so the quaternion is normalized again. If nothing is left of
    // it, the identity avoids a division by zero.
    target = Dot(target, target) > 0.0f ? Normalize(target) : Quaternion::Identity();
    const Vector3 offset = Forward(target) * m_Distance;
    quadTransform->SetWorldPosition(cameraTransform->GetWorldPosition() + offset);
    quadTransform->SetWorldRotation(target);
}

void VrSplashScreen::Forget()
{
    m_CameraEntity = 0;
    m_QuadEntity = 0;
}

bool VrSplashScreen::Update()
{
    // A splash whose camera is gone, through Forget or because something destroyed it, is
    // finished.
    if (!FindLiveEntity(m_CameraEntity))
        return false;
    const VrSplashServices& services = GetVrSplashServices();
    if (!m_Started)
    {
        Place(0, 1.0f);
        if (m_LoadAsynchronously && services.loadFirstSceneAsync)
        {
            m_LoadOperation = services.loadFirstSceneAsync();
            // Completion is held back so that the new scene cannot replace the splash before its
            // duration has passed.
            if (m_LoadOperation)
                m_LoadOperation->SetCompletionAllowed(false);
        }
        // The start is taken after placing the image and beginning the load, so the time they need
        // does not shorten the display.
        m_StartTime = Now();
        m_LastFollowTime = m_StartTime;
        m_Started = 1;
    }
    if (m_Showing && m_FollowHead)
        FollowHead();
    // The duration is a minimum: started at 10 with a duration of 2, the splash goes no further
    // than this line until the clock reads 12.
    if (Now() < m_StartTime + m_Duration)
        return FindLiveEntity(m_CameraEntity) != nullptr;

    if (m_Showing)
    {
        // An asynchronous load waits for its activation once everything else is done.
        const bool loaded = !m_LoadAsynchronously || !m_LoadOperation ||
                            m_LoadOperation->GetState() >= kOperationPerformed;
        // Until the load is ready the image stays up and keeps following the head. Once it is, the
        // anchor is switched off and the handover is left to a later call.
        if (loaded)
        {
            if (Entity* quad = FindLiveEntity(m_QuadEntity))
                quad->SetActive(false);
            m_Showing = 0;
        }
        return true;
    }
    if (m_LoadAsynchronously)
    {
        if (m_LoadOperation)
        {
            m_LoadOperation->SetCompletionAllowed(true);
            // Allowing completion need not finish the load at once, so the splash stays alive and
            // asks again on the next call.
            if (!m_LoadOperation->IsDone())
                return true;
        }
        // The scene load replaced the splash objects; they are only forgotten here.
        Forget();
        m_Device.HideLayers();
        if (m_LoadOperation)
        {
            // The pointer is cleared after the release, so the destructor does not release the
            // operation a second time.
            m_LoadOperation->Release();
            m_LoadOperation = nullptr;
        }
        return false;
    }
    // The ids are copied first because Forget zeroes them, and the loop below still needs them.
    const InstanceId roots[2] = {m_CameraEntity, m_QuadEntity};
    Forget();
    m_Device.HideLayers();
    for (InstanceId id : roots)
        if (Entity* entity = FindLiveEntity(id))
            DestroyEntityHierarchy(entity);
    // This load comes last, after the layers are hidden and the splash entities destroyed, so
    // nothing of the splash is left to overlap the new scene.
    if (services.loadFirstSceneNow)
        services.loadFirstSceneNow();
    return false;
}
