#pragma once

#include "core/memory/FixedSizePool.h"
#include "math/Rect.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <map>
#include <new>

class RenderTexture;

// Acquire flags.
constexpr uint32_t kPoolCubeMap = 1;
constexpr uint32_t kPoolDeferredCreation = 2;
constexpr uint32_t kPoolDepthSurfaceOption = 4;
// Read-write mode that never reads or writes sRGB.
constexpr int32_t kPoolReadWriteLinear = 1;
// The per-frame purge keeps a free texture this many pool frames.
constexpr int32_t kPoolFrameMaxAge = 15;
// Source line of the error for a texture the pool does not hold.
constexpr int kPoolUnknownReleaseLine = 258;
constexpr MemoryCategory kPoolNodeCategory = MemoryCategory(72);
constexpr MemoryCategory kPooledTextureCategory = MemoryCategory(50);
constexpr uint32_t kPooledTextureVisibility = 61;

// What must be equal for a free texture to be reused.
struct RenderTextureDescription
{
    int32_t depthFormat;
    int32_t colorFormat;
    int32_t dimension;
    int32_t sRGB;
    int32_t usageMode;
    int32_t antiAliasing;
    int32_t depthSurfaceOption;
    int32_t width;
    int32_t height;

    bool operator==(const RenderTextureDescription&) const = default;
};

// An allocator that takes the nodes of one container from a fixed-size pool.
template <class T> struct PoolNodeAllocator
{
    using value_type = T;
    FixedSizePool** pool;

    explicit PoolNodeAllocator(FixedSizePool** p) : pool(p) {}
    template <class U> PoolNodeAllocator(const PoolNodeAllocator<U>& other) : pool(other.pool) {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t) { (*pool)->Free(p); }
    template <class U> bool operator==(const PoolNodeAllocator<U>& other) const { return pool == other.pool; }
};

// Temporary render textures: a released texture waits in a free list, and a
// later request with exactly the same description gets it back; free textures
// that nobody asked for during 16 pool frames are destroyed. Main thread only.
class RenderTexturePool
{
public:
    RenderTexturePool();
    ~RenderTexturePool();
    RenderTexturePool(const RenderTexturePool&) = delete;
    RenderTexturePool& operator=(const RenderTexturePool&) = delete;

    // Sizes below 1 come from the current camera (a negative value divides it).
    // Null for an invalid size or anti-aliasing, or without a camera when one
    // is needed.
    RenderTexture* Acquire(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat, uint32_t flags,
                           int32_t readWriteMode, int32_t usageMode, int32_t antiAliasing);
    // Null is ignored; a texture the pool does not hold logs an error.
    void Release(RenderTexture* texture);
    // Advances the pool frame and destroys the free textures older than maxAge.
    void Purge(int32_t maxAge);
    // Every texture of the pool, in use or free.
    void DestroyAll();

    // Set by camera rendering for the time of one camera; the pool does not read it.
    int32_t usageMode = 0;
    int32_t GetCreatedCount() const { return m_CreatedCount; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    uint32_t GetFreeCount() const { return m_FreeCount; }
    uint32_t GetInUseCount() const { return uint32_t(m_InUse.size()); }

private:
    struct FreeEntry
    {
        FreeEntry* next;
        FreeEntry* previous;
        int32_t releaseFrame;
        InstanceId texture;
        RenderTextureDescription description;
    };
    using InUseMap = std::map<InstanceId, RenderTextureDescription, std::less<InstanceId>,
                              PoolNodeAllocator<std::pair<const InstanceId, RenderTextureDescription>>>;

    // The free list's node pool; the map's comes with its allocator. Both are
    // made on first use, registered, and freed at process exit.
    static FixedSizePool* ListNodes();
    void Unlink(FreeEntry* entry);
    RenderTexture* Create(const RenderTextureDescription& description, bool deferred);

    FreeEntry m_FreeHead;
    uint32_t m_FreeCount = 0;
    InUseMap m_InUse;
    int32_t m_CreatedCount = 0;
    int32_t m_FrameCount = 0;
};

template <class T> T* PoolNodeAllocator<T>::allocate(size_t n)
{
    if (!*pool)
        *pool = NewFixedSizePool(int32_t(sizeof(T)), 0x8000, kPoolNodeCategory, 16);
    void* node = n == 1 && *pool ? (*pool)->Allocate(uint32_t(sizeof(T))) : nullptr;
    if (!node)
        throw std::bad_alloc();
    return static_cast<T*>(node);
}

void CreateRenderTexturePool();
// Null before creation and after deletion.
RenderTexturePool* GetRenderTexturePool();
// Frees the pool without destroying its textures (DestroyAll comes first).
void DeleteRenderTexturePool();
// 7 and 9 name the device's default and default HDR formats.
int32_t ResolveRenderTextureFormat(int32_t format);

// The current camera's pixel rect; false without a current camera. Installed
// by the camera layer at start-up; absent, requests that need a camera fail.
using CurrentCameraRectQuery = bool (*)(RectInt& out);
void SetCurrentCameraRectQuery(CurrentCameraRectQuery query);
CurrentCameraRectQuery GetCurrentCameraRectQuery();
