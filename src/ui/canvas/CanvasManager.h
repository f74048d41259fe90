#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class Canvas;
class CanvasElementRenderer;
class Camera;

// The manager itself.
constexpr MemoryCategory kCanvasManagerCategory = MemoryCategory(52);

// The root canvases in drawing order and, per canvas, the element renderers
// whose data changed since it was last prepared. One exists from the Canvas
// class's initialisation to its cleanup; it fills the frame hooks that fit,
// prepare, submit and draw the canvases.
class CanvasManager
{
public:
    // Makes the global manager and installs the hooks (nothing when it exists).
    static void Create();
    // Frees it, clears the global pointer and takes the hooks out again.
    static void Destroy();

    void AddRoot(Canvas* canvas);
    void RemoveRoot(Canvas* canvas);
    bool IsRoot(const Canvas* canvas) const;
    void SortRoots();
    // True when a is drawn before b: by render mode, then the overlay sorting
    // order, then the larger plane distance of camera roots, then InstanceId.
    static bool CompareRoots(Canvas* a, Canvas* b);
    const std::vector<Canvas*>& GetRoots() const { return m_Roots; }
    // The position of the canvas in the roots, the root count when absent.
    int32_t IndexOfRoot(const Canvas* canvas) const;

    // Whether the element was newly listed; nothing for a canvas whose entity
    // is not active in the hierarchy.
    bool MarkDirty(Canvas* canvas, CanvasElementRenderer* element);
    void UnmarkDirty(Canvas* canvas, CanvasElementRenderer* element);
    void EraseDirtyEntry(Canvas* canvas);
    bool IsDirty(Canvas* canvas, const CanvasElementRenderer* element) const;
    // Every listed element of the canvas syncs its items, in address order;
    // the set is emptied.
    void FlushDirty(Canvas* canvas);
    // Render-list flag 4 on every root and all their descendants.
    void MarkAllHierarchyDirty();
    // The device went away: every live canvas drops its device geometry.
    static void ReleaseAllDeviceGeometry();

    // ---- the frame ---------------------------------------------------------------------------------
    void FitAll();
    void FollowCameras();
    // The script callback once, then every root prepared in order.
    void PrepareAll();
    // The overlay roots of the display, after its cameras.
    void DrawOverlays(int32_t display);
    // World and camera roots to the cameras of the lists (1 the screen
    // cameras, 2 the target cameras; the second list goes first).
    void SubmitToCameraLists(uint32_t listFlags);
    // A camera rendered on request: world roots and its own camera roots.
    void SubmitToCamera(Camera* camera);

private:
    using ElementSet = std::set<CanvasElementRenderer*>;
    std::vector<Canvas*> m_Roots;
    std::map<Canvas*, ElementSet> m_Dirty;
};

// Null before the Canvas class is initialised and after its cleanup.
CanvasManager* GetCanvasManager();
// The manager for the canvases' own bookkeeping: the global one, or before it
// exists a detached one that no hook reads.
CanvasManager& CanvasManagerCall();

// The managed method run once a frame before the canvases are prepared; the
// script bindings install how it is invoked (nothing until they do).
using CanvasWillRenderCallback = void (*)();
void SetCanvasWillRenderCallback(CanvasWillRenderCallback callback);
