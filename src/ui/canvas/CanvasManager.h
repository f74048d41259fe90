#pragma once

#include <unordered_map>
#include <vector>

class Canvas;
class CanvasElementRenderer;

// The root canvases and the dirty element renderers of every canvas. This is
// the least the canvases need of it; the frame hooks come with the drawing.
class CanvasManager
{
public:
    void AddRoot(Canvas* canvas);
    void RemoveRoot(Canvas* canvas);
    bool IsRoot(const Canvas* canvas) const;
    // Overlay roots by sorting order, the others by plane distance, stable.
    void SortRoots();
    const std::vector<Canvas*>& GetRoots() const { return m_Roots; }

    void MarkDirty(Canvas* canvas, CanvasElementRenderer* element);
    void UnmarkDirty(Canvas* canvas, CanvasElementRenderer* element);
    // Forgets every dirty element of the canvas.
    void EraseDirtyEntry(Canvas* canvas);
    bool IsDirty(Canvas* canvas, const CanvasElementRenderer* element) const;
    // Every dirty element of the canvas syncs into its items; those that stay
    // pending (an inactive entity) stay listed.
    void FlushDirty(Canvas* canvas);
    // Render-list flag 4 on every root and all their descendants.
    void MarkAllHierarchyDirty();
    // The device went away: every canvas drops its device geometry.
    void ReleaseAllDeviceGeometry();

private:
    std::vector<Canvas*> m_Roots;
    std::unordered_map<Canvas*, std::vector<CanvasElementRenderer*>> m_Dirty;
};

CanvasManager& GetCanvasManager();
