/*
 * Offers each registered source the same visible nodes in list order.
 */
#include "gfx/view/ExtraDrawSource.h"

#include "gfx/view/CameraManager.h"
#include "gfx/view/DrawNode.h"

uint32_t AddExtraDrawNodes(const CameraManager& manager, const CameraView& camera, DrawNodeQueue& queue)
{
    // Taken before the loop, because appended extra nodes raise the queue's node count.
    const uint32_t visibleCount = queue.GetNodeCount();
    uint32_t added = 0;
    for (const ExtraDrawSourceEntry& entry : manager.GetExtraDrawSources())
    {
        if (entry.source && entry.source->AddExtraDrawNode(camera, queue, visibleCount, entry.key))
            ++added;
    }
    return added;
}
