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
    if (!canvas || !element || IsDirty(canvas, element))
        return;
    m_Dirty[canvas].push_back(element);
}

void CanvasManager::UnmarkDirty(Canvas* canvas, CanvasElementRenderer* element)
{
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
    m_Dirty.erase(canvas);
}

bool CanvasManager::IsDirty(Canvas* canvas, const CanvasElementRenderer* element) const
{
    auto found = m_Dirty.find(canvas);
    return found != m_Dirty.end() &&
           std::find(found->second.begin(), found->second.end(), element) != found->second.end();
}

void CanvasManager::FlushDirty(Canvas* canvas)
{
    auto found = m_Dirty.find(canvas);
    if (found == m_Dirty.end())
        return;
    std::vector<CanvasElementRenderer*> list;
    list.swap(found->second);
    m_Dirty.erase(found);
    std::vector<CanvasElementRenderer*> pending;
    for (CanvasElementRenderer* element : list)
    {
        element->SyncItems();
        if (element->GetDirtyBits() != 0 && element->GetCanvas() == canvas)
            pending.push_back(element);
    }
    for (CanvasElementRenderer* element : pending)
        MarkDirty(canvas, element);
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
