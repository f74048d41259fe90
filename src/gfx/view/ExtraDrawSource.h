#pragma once

#include <cstdint>

class CameraManager;
class CameraView;
struct DrawNodeQueue;

// Something that draws once more over what a camera sees (a projector): the
// camera's render-list builder hands every registered source, in key order,
// the queue of the camera's visible nodes, and a source adds at most one
// extra node that draws through its callback at the source's render queue.
class ExtraDrawSource
{
public:
    virtual ~ExtraDrawSource() = default;
    // The first visibleCount nodes of the queue are the camera's visible ones.
    // True when an extra node was appended (and the queue's extra count raised).
    virtual bool AddExtraDrawNode(const CameraView& camera, DrawNodeQueue& queue, uint32_t visibleCount,
                                  int32_t renderQueue) = 0;
};

// Asks every registered source of the manager, ascending keys first, over the
// nodes the queue holds now; the extra nodes follow them ordered by render
// queue. Returns how many were added. Main thread.
uint32_t AddExtraDrawNodes(const CameraManager& manager, const CameraView& camera, DrawNodeQueue& queue);
