#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/FixedSizePool.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <functional>
#include <new>
#include <set>

class Entity;
struct ShaderGlobalState;

constexpr int32_t kScreenElementClassId = 133;
constexpr int32_t kScreenElementLayerClassId = 92;
// The set's tree nodes come from a pool of their own.
constexpr int32_t kScreenElementPoolBlockSize = 32 * 1024;
constexpr MemoryCategory kScreenElementPoolCategory = MemoryCategory(72);
constexpr uint32_t kScreenElementPoolAlignment = 16;
// Elements on this layer are drawn but never found under a point.
constexpr uint32_t kScreenElementUnpickableLayerBit = 1u << 2;

// A flat rectangle drawn over a camera's picture. Active and enabled elements
// are members of the global element set; a change waits for the next draw.
class ScreenElement : public Behaviour
{
    GANNET_CLASS(ScreenElement, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    // Every concrete element draws itself; the base class is never made.
    virtual void Draw(const Rect& cameraRect, ShaderGlobalState* passContext) { (void)cameraRect, (void)passContext; }
    // The element's rectangle in pixels of the camera rectangle (y grows upward).
    virtual Rect ComputeScreenRect(const Rect& cameraRect)
    {
        (void)cameraRect;
        return Rect();
    }
    bool ContainsPoint(const Vector2& point, const Rect& cameraRect);

    void AttachToUpdater() override;
    void DetachFromUpdater() override;
};

// Nodes of one size from a fixed-size pool; anything else from the heap.
template <class T> class ScreenElementNodeAllocator
{
public:
    using value_type = T;
    explicit ScreenElementNodeAllocator(FixedSizePool* pool) : m_Pool(pool) {}
    template <class U> ScreenElementNodeAllocator(const ScreenElementNodeAllocator<U>& other) : m_Pool(other.m_Pool) {}

    T* allocate(size_t n)
    {
        void* block = n == 1 && m_Pool && sizeof(T) <= size_t(m_Pool->GetElementSize())
                          ? m_Pool->Allocate()
                          : AllocateTagged(uint32_t(n * sizeof(T)), kScreenElementPoolCategory, alignof(T) < 16 ? 16 : alignof(T),
                                           __FILE__, __LINE__);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, size_t n)
    {
        if (n == 1 && m_Pool && sizeof(T) <= size_t(m_Pool->GetElementSize()))
            m_Pool->Free(p);
        else
            FreeTagged(p, kScreenElementPoolCategory);
    }
    template <class U> bool operator==(const ScreenElementNodeAllocator<U>& other) const { return m_Pool == other.m_Pool; }
    template <class U> bool operator!=(const ScreenElementNodeAllocator<U>& other) const { return m_Pool != other.m_Pool; }

    FixedSizePool* m_Pool;
};

struct ScreenElementChange
{
    uint8_t add;
    InstanceId instanceId;
};

using ScreenElementIdSet = std::set<InstanceId, std::less<InstanceId>, ScreenElementNodeAllocator<InstanceId>>;

// The node size the set's pool hands out: one tree node of the set.
size_t GetScreenElementSetNodeSize();

// Every active screen element of the program, by ascending instance id.
class ScreenElementSet
{
public:
    ScreenElementSet();
    ScreenElementSet(const ScreenElementSet&) = delete;
    ScreenElementSet& operator=(const ScreenElementSet&) = delete;

    void QueueChange(bool add, InstanceId id) { pending.PushBack(ScreenElementChange{uint8_t(add ? 1 : 0), id}); }
    void ApplyPendingChanges();

    ScreenElementIdSet members;
    DynamicArray<ScreenElementChange> pending{MemoryCategory::Default};
};

// The set's node pool: made once, on first use, and registered with the pools.
FixedSizePool* GetScreenElementNodePool();
ScreenElementSet* GetScreenElementSet();
void CreateScreenElementSet();
void DestroyScreenElementSet();

// What the layer needs of the camera on its entity (the camera component
// provides it through the lookup hook).
class ScreenLayerCamera
{
public:
    virtual ~ScreenLayerCamera() = default;
    virtual Vector3 ScreenToViewportPoint(const Vector3& point) const = 0;
    virtual Rect GetPixelRect() const = 0;
    virtual uint32_t GetCullingMask() const = 0;
    virtual float GetNearClip() const = 0;
};
using ScreenLayerCameraLookup = const ScreenLayerCamera* (*)(Entity* entity);
void SetScreenLayerCameraLookup(ScreenLayerCameraLookup lookup);

// The entity of a camera that shows the screen elements carries one.
class ScreenElementLayer : public Behaviour
{
    GANNET_CLASS(ScreenElementLayer, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    // Draws every member on a layer of the mask, back to front by local z.
    void Render(const Rect& viewRect, uint32_t layerMask, ShaderGlobalState* passContext);
    // The frontmost element under the screen point, or null.
    ScreenElement* FindElementAt(const Vector2& screenPoint);
    // The same with the camera and screen size given.
    static ScreenElement* FindElementAtForCamera(const ScreenLayerCamera& camera, const Vector2& screenPoint,
                                                 float screenWidth, float screenHeight);

    static void InitType() { CreateScreenElementSet(); }
    static void CleanupType() { DestroyScreenElementSet(); }
};
