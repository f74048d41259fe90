#include "ui/canvas/CanvasManager.h"

#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementRenderer.h"

#include <algorithm>

CanvasManager& GetCanvasManager()
{
    static CanvasManager s_Manager;
    return s_Manager;
}

void CanvasManager::AddRoot(Canvas* canvas)
{
    if (canvas && !IsRoot(canvas))
        m_Roots.push_back(canvas);
}

void CanvasManager::RemoveRoot(Canvas* canvas)
{
    m_Roots.erase(std::remove(m_Roots.begin(), m_Roots.end(), canvas), m_Roots.end());
}

bool CanvasManager::IsRoot(const Canvas* canvas) const
{
    return std::find(m_Roots.begin(), m_Roots.end(), canvas) != m_Roots.end();
}

void CanvasManager::SortRoots()
{
    std::stable_sort(m_Roots.begin(), m_Roots.end(),
                     [](Canvas* a, Canvas* b)
                     {
                         const bool overlayA = a->GetRenderMode() == kCanvasScreenOverlay;
                         const bool overlayB = b->GetRenderMode() == kCanvasScreenOverlay;
                         if (overlayA != overlayB)
                             return overlayB;
                         if (overlayA)
                             return a->GetSortingOrder() < b->GetSortingOrder();
                         return a->GetPlaneDistance() > b->GetPlaneDistance();
                     });
}

void CanvasManager::MarkDirty(Canvas* canvas, CanvasElementRenderer* element)
{
    if (!canvas || !element || element->GetDirtyListCanvas() == canvas)
        return;
    if (Canvas* other = element->GetDirtyListCanvas())
        UnmarkDirty(other, element);
    m_Dirty[canvas].push_back(element);
    element->SetDirtyListCanvas(canvas);
}

void CanvasManager::UnmarkDirty(Canvas* canvas, CanvasElementRenderer* element)
{
    if (!element || element->GetDirtyListCanvas() != canvas || !canvas)
        return;
    element->SetDirtyListCanvas(nullptr);
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    std::vector<CanvasElementRenderer*>& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
    if (list.empty())
        m_Dirty.erase(found);
}

void CanvasManager::EraseDirtyEntry(Canvas* canvas)
{
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    for (CanvasElementRenderer* element : found->second)
        element->SetDirtyListCanvas(nullptr);
    m_Dirty.erase(found);
}

bool CanvasManager::IsDirty(Canvas* canvas, const CanvasElementRenderer* element) const
{
    return canvas && element && element->GetDirtyListCanvas() == canvas;
}

void CanvasManager::FlushDirty(Canvas* canvas)
{
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    std::vector<CanvasElementRenderer*> list;
    list.swap(found->second);
    m_Dirty.erase(found);
    for (CanvasElementRenderer* element : list)
        element->SetDirtyListCanvas(nullptr);
    for (CanvasElementRenderer* element : list)
    {
        element->SyncItems();
        // Changes of an inactive element stay listed until it syncs.
        if (element->GetDirtyBits() != 0 && element->GetCanvas() == canvas)
            MarkDirty(canvas, element);
    }
}

namespace
{
void MarkTree(Canvas* canvas)
{
    canvas->GetRenderList().SetFlags(kCanvasRebuildList);
    for (Canvas* child : canvas->GetChildCanvases())
        MarkTree(child);
}
} // namespace

void CanvasManager::MarkAllHierarchyDirty()
{
    for (Canvas* root : m_Roots)
        MarkTree(root);
}

namespace
{
void ReleaseTree(Canvas* canvas)
{
    canvas->ReleaseDeviceGeometry();
    for (Canvas* child : canvas->GetChildCanvases())
        ReleaseTree(child);
}
} // namespace

void CanvasManager::ReleaseAllDeviceGeometry()
{
    for (Canvas* root : m_Roots)
        ReleaseTree(root);
}
