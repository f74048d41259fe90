#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class CameraView;
class ExtraDrawSource;
class SceneObject;
class Texture;
struct RenderSurface;

// One after-render notification: a node that a script component links into
// the manager's list; notify runs with the owner once a camera has rendered.
struct CameraRenderNotification
{
    ListNode links;
    void* owner = nullptr;
    void (*notify)(void* owner) = nullptr;
};

// One entry of the extra draw sources, ordered by key.
struct ExtraDrawSourceEntry
{
    int32_t key;
    ExtraDrawSource* source;
};

// The render queue an extra draw source registers under without a material of
// its own, or when its material reports the geometry queue.
constexpr int32_t kExtraDrawSourceDefaultKey = 2501;

// The cameras that take part in rendering, as InstanceIds in two lists ordered
// by depth (cameras that draw into a render texture, and those that draw to a
// display), the camera current now, and the two frame passes over them. While
// a pass walks a list, additions and removals wait in pending lists and are
// applied when the pass ends. Main thread only.
//
// The passes, and the other walks that call into the camera component, are
// defined with the camera component (it sits above everything it draws); the
// rest lives here, below the render textures that call it.
class CameraManager
{
public:
    CameraManager() { m_AfterRender.InitHead(); }
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // The current camera resolved (null for 0). A view that is no camera
    // component (tools, tests) is not named by an id and is kept as given.
    CameraView* GetCurrentCamera() const;
    // The same, resolving id 0 like any other id.
    CameraView* ResolveCurrentCamera() const;
    int32_t GetCurrentCameraId() const { return m_CurrentCamera; }
    void SetCurrentCamera(CameraView* camera);
    void SetCurrentCameraId(int32_t id);

    // Inserts the camera by depth into the list its target chooses, taking it
    // out of every list first; deferred while a pass walks the lists.
    void AddCamera(CameraView* camera);
    void RemoveCamera(CameraView* camera);
    bool HasCamera(const CameraView* camera) const;
    const DynamicArray<int32_t>& GetScreenCameras() const { return m_ScreenCameras; }
    const DynamicArray<int32_t>& GetTargetCameras() const { return m_TargetCameras; }
    const DynamicArray<int32_t>& GetPendingAdditions() const { return m_PendingAdditions; }
    const DynamicArray<int32_t>& GetPendingRemovals() const { return m_PendingRemovals; }
    bool IsIterating() const { return m_Iterating; }
    // Removals first, then additions, each in request order.
    void ApplyPendingChanges();

    // ---- the frame passes (defined with the camera component) ----
    // Culls and renders every enabled render-texture camera, whatever its display.
    void PrepareCameras();
    // The screen cameras of one active display, in ascending depth.
    void RenderCameras(int32_t display, void (*afterEachCamera)());

    // ---- walks that need only the camera's view ----
    // Frame hook 83: dirty bounds, then every camera's transient list.
    void PostRenderCleanup();
    void OnDeviceResourcesLost();
    bool AnyCameraWantsMotionData() const;
    void StorePreviousViewProjections();
    void RefreshScreenCameraAspects();
    // A device surface or a render texture going away: no camera keeps it.
    void ForgetSurface(RenderSurface* surface, Texture* renderTexture);
    void ForgetTargetTexture(Texture* renderTexture);

    // ---- extra draw sources: ascending keys, equal keys in insertion order ----
    void RegisterExtraDrawSource(ExtraDrawSource* source, int32_t key);
    void UnregisterExtraDrawSource(ExtraDrawSource* source);
    const DynamicArray<ExtraDrawSourceEntry>& GetExtraDrawSources() const { return m_ExtraDrawSources; }

    // ---- after-render notifications ----
    void AddAfterRenderNotification(CameraRenderNotification& node);
    // Runs the listed notifications once; nodes added meanwhile wait for the next camera.
    void NotifyAfterCameraRender();

    // The camera an id names, resolving (and loading) it; null when it names none.
    static CameraView* ResolveCamera(int32_t id);

private:
    friend struct CameraPassAccess;
    void RemoveEverywhere(int32_t id);

    int32_t m_CurrentCamera = 0;
    CameraView* m_CurrentView = nullptr;
    DynamicArray<int32_t> m_ScreenCameras{MemoryCategory(5)};
    DynamicArray<int32_t> m_TargetCameras{MemoryCategory(5)};
    DynamicArray<int32_t> m_PendingAdditions{MemoryCategory(5)};
    DynamicArray<int32_t> m_PendingRemovals{MemoryCategory(5)};
    bool m_Iterating = false;
    DynamicArray<ExtraDrawSourceEntry> m_ExtraDrawSources{MemoryCategory(5)};
    ListNode m_AfterRender;
};

// Told of every camera the manager lets go, so that code above it (the
// terrains' per-camera records) keeps no pointer to a camera that may go away.
using CameraRemovedHook = void (*)(CameraView* camera);
void SetCameraRemovedHook(CameraRemovedHook hook);
CameraRemovedHook GetCameraRemovedHook();

// The pass code's access to the iterating byte.
struct CameraPassAccess
{
    static void SetIterating(CameraManager& manager, bool on) { manager.m_Iterating = on; }
};

// The process's camera manager: the one the camera services made, else an idle
// one that code running without them (tools, tests) can still ask.
CameraManager& GetCameraManager();

// The camera services: the camera manager, the glow registry and the manager's
// device-lost listener. They are the class init and cleanup hooks of the shader
// settings, so they exist from type registration until shutdown; the destroy
// undoes the create in reverse order.
void CreateCameraManager();
void DestroyCameraManager();
// Whether the camera services exist.
bool HasCameraManager();
