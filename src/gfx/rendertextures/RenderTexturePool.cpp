/*
 * Lends out temporary render textures and takes them back for reuse, so that a request with the
 * same description need not build new device surfaces. A texture handed out is tracked by instance
 * id in a map; on release its id and description move to the tail of a circular free list.
 * Requests search that list from the head and make a new texture only when nothing matches. A
 * purge run from a frame hook counts frames and destroys textures that stay free too long. The
 * startup callback creates the one shared pool and installs the frame, scene-switch and shutdown
 * hooks that drive it.
 */
#include "gfx/rendertextures/RenderTexturePool.h"

#include "app/FrameHooks.h"
#include "app/SharedOperations.h"
#include "app/ShellServices.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"

namespace {

constexpr int32_t kDefaultFormat = 7;
constexpr int32_t kDefaultHDRFormat = 9;
constexpr int32_t kLinearColorSpace = 1;
constexpr int32_t kMadeInCode = 4;

RenderTexturePool* s_Pool = nullptr;
FixedSizePool* s_ListNodes = nullptr;
FixedSizePool* s_MapNodes = nullptr;
CurrentCameraRectQuery s_CameraRect = nullptr;

bool IsPowerOfTwo(int32_t value)
{
    // The test for a positive value matters: 0 & -1 is 0, so zero would otherwise pass. For 8, 8 &
    // 7 is 0; for 12, 12 & 11 is 8.
    return value > 0 && (value & (value - 1)) == 0;
}

RenderTexture* ResolveTexture(InstanceId id)
{
    return static_cast<RenderTexture*>(ObjectRef::Get(id));
}

constexpr int kPoolPurgeFrameHook = 21;

void PurgeEveryFrame()
{
    if (s_Pool)
        s_Pool->Purge(kPoolFrameMaxAge);
    // Modules add their work after the purge.
    if (FrameHook hook = GetFrameHookTable().subHooks.afterRenderTexturePurge)
        hook();
}

void PurgeAllFree()
{
    // Purge steps the frame counter before it compares, so even a texture released just now has
    // age 1, which exceeds 0. Textures still handed out are not touched.
    if (s_Pool)
        s_Pool->Purge(0);
}

// At shutdown the pooled textures go while the device still exists.
void DestroyPooledTextures()
{
    if (s_Pool)
        s_Pool->DestroyAll();
}

void StartPool(void*)
{
    CreateRenderTexturePool();
    SetFrameHook(kPoolPurgeFrameHook, PurgeEveryFrame);
    GetSceneSwitchServices().purgeRenderTextures = PurgeAllFree;
    // Both shutdown hooks share one function; whichever runs second finds the map and the list
    // already empty.
    GetShutdownHooks().releaseRenderData = DestroyPooledTextures;
    GetShutdownHooks().releaseTemporaryRenderTextures = DestroyPooledTextures;
}

void EndPool(void*)
{
    GetShutdownHooks().releaseRenderData = nullptr;
    GetShutdownHooks().releaseTemporaryRenderTextures = nullptr;
    GetSceneSwitchServices().purgeRenderTextures = nullptr;
    // The frame hook stays set, and PurgeEveryFrame skips the purge once the pool pointer is null.
    DeleteRenderTexturePool();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(StartPool, EndPool, 0, nullptr); }
} s_StartupRegistration;

} // namespace

FixedSizePool* RenderTexturePool::ListNodes()
{
    if (!s_ListNodes)
        s_ListNodes = NewFixedSizePool(int32_t(sizeof(FreeEntry)), 0x8000, kPoolNodeCategory, 16);
    return s_ListNodes;
}

void SetCurrentCameraRectQuery(CurrentCameraRectQuery query)
{
    s_CameraRect = query;
}

CurrentCameraRectQuery GetCurrentCameraRectQuery()
{
    return s_CameraRect;
}

int32_t ResolveRenderTextureFormat(int32_t format)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return format;
    if (format == kDefaultFormat)
        return device->GetDefaultRenderTextureFormat();
    if (format == kDefaultHDRFormat)
        return device->GetDefaultHDRRenderTextureFormat();
    return format;
}

RenderTexturePool::RenderTexturePool()
    : m_InUse(PoolNodeAllocator<std::pair<const InstanceId, RenderTextureDescription>>(&s_MapNodes))
{
    // The head is a sentinel linked to itself: an empty list points back to it, and linking or
    // unlinking needs no case for the ends.
    m_FreeHead.next = m_FreeHead.previous = &m_FreeHead;
}

RenderTexturePool::~RenderTexturePool()
{
    // Frees the list nodes only. The textures themselves are destroyed by DestroyAll, not here.
    while (m_FreeHead.next != &m_FreeHead)
        Unlink(m_FreeHead.next);
}

void RenderTexturePool::Unlink(FreeEntry* entry)
{
    entry->previous->next = entry->next;
    entry->next->previous = entry->previous;
    --m_FreeCount;
    // The entry is gone after this, so callers copy its id, description or next pointer first.
    ListNodes()->Free(entry);
}

RenderTexture* RenderTexturePool::Acquire(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
                                          uint32_t flags, int32_t readWriteMode, int32_t usage, int32_t antiAliasing)
{
    // Resolved before the search, so a request for the default format matches a texture stored
    // under the device's actual format.
    colorFormat = ResolveRenderTextureFormat(colorFormat);
    const bool cube = (flags & kPoolCubeMap) != 0;
    const bool deferred = (flags & kPoolDeferredCreation) != 0;
    const int32_t hdrFormat = ResolveRenderTextureFormat(kDefaultHDRFormat);
    const bool sRGB = GetColorSpace() == kLinearColorSpace && readWriteMode != kPoolReadWriteLinear &&
                      colorFormat != hdrFormat;

    // One size below 1 switches both to the camera's rectangle: 0 takes the full side and -n an
    // nth of it. With 1920x1080, a request of 0 by -2 gives 1920x540.
    if (width < 1 || height < 1)
    {
        RectInt rect;
        if (cube || !s_CameraRect || !s_CameraRect(rect))
            return nullptr;
        width = width < 0 ? rect.width / -width : rect.width;
        height = height < 0 ? rect.height / -height : rect.height;
    }
    if (width >= 1 && height >= 1 && cube && (!IsPowerOfTwo(width) || width != height))
        return nullptr;
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8)
        return nullptr;

    // Reuse needs every field compared here to be equal. Deferred creation is not among them, so a
    // deferred request can receive a texture that already has surfaces.
    const RenderTextureDescription description = {
        depthFormat, colorFormat, cube ? 4 : 2, sRGB ? 1 : 0, usage, antiAliasing,
        (flags & kPoolDepthSurfaceOption) ? 1 : 0, width, height,
    };
    for (FreeEntry* entry = m_FreeHead.next; entry != &m_FreeHead; entry = entry->next)
    {
        if (!(entry->description == description))
            continue;
        RenderTexture* texture = ResolveTexture(entry->texture);
        if (!texture)
            continue;
        // Copies from the entry, so it must come before Unlink frees it.
        m_InUse.emplace(entry->texture, entry->description);
        Unlink(entry);
        SamplerSettings& sampler = texture->GetSamplerSettings();
        // Clears whatever sampling the previous user set; ApplySettings then puts it into effect.
        sampler = {1, 0, 0.0f, 1};
        texture->ApplySettings();
        // The option shapes the surfaces when they are made next; a created
        // texture keeps the surfaces it has.
        if (!texture->IsCreated())
            texture->SetExtraSurfaceFlag(deferred ? 1 : 0);
        if (deferred)
            texture->DiscardContents();
        texture->SetTexelHeightSign(true);
        return texture;
    }
    return Create(description, deferred);
}

RenderTexture* RenderTexturePool::Create(const RenderTextureDescription& description, bool deferred)
{
    ++m_CreatedCount;
    auto* texture = static_cast<RenderTexture*>(ProduceObject<RenderTexture>(kPooledTextureCategory, 0));
    if (!texture)
        return nullptr;
    RegisterNewObject(texture);
    texture->Reset();
    texture->SetVisibilityFlags(kPooledTextureVisibility);
    texture->SetName(
        FormatString("TempBuffer %d %dx%d", m_CreatedCount, description.width, description.height).c_str());
    // The shape is set before Create, because these setters refuse once surfaces exist.
    texture->SetWidth(description.width);
    texture->SetHeight(description.height);
    texture->SetColorFormat(description.colorFormat);
    texture->SetDepthFormat(description.depthFormat);
    texture->SetDimension(description.dimension);
    texture->SetSRGB(description.sRGB != 0);
    texture->SetUsageMode(description.usageMode);
    texture->SetAntiAliasing(description.antiAliasing);
    texture->SetDepthSurfaceFlag(description.depthSurfaceOption != 0);
    texture->SetExtraSurfaceFlag(deferred ? 1 : 0);
    texture->WakeAfterLoad(kMadeInCode);
    // The result is not checked: a texture without surfaces is still returned and tracked, and
    // IsCreated tells.
    if (!deferred)
        texture->Create();
    m_InUse.emplace(texture->GetInstanceId(), description);
    return texture;
}

void RenderTexturePool::Release(RenderTexture* texture)
{
    if (!texture)
        return;
    auto found = m_InUse.find(texture->GetInstanceId());
    // A second release of the same texture also ends here, since the first one erased it from the
    // map.
    if (found == m_InUse.end())
    {
        LogMessage("Releasing a render texture that the pool did not hand out", 0, __FILE__,
                   kPoolUnknownReleaseLine, 1, texture);
        return;
    }
    auto* entry = static_cast<FreeEntry*>(ListNodes()->Allocate(uint32_t(sizeof(FreeEntry))));
    // On failure the texture stays in the in-use map, where DestroyAll still reaches it.
    if (!entry)
        return;
    *entry = {&m_FreeHead, m_FreeHead.previous, m_FrameCount, found->first, found->second};
    m_FreeHead.previous->next = entry;
    m_FreeHead.previous = entry;
    ++m_FreeCount;
    m_InUse.erase(found);
}

void RenderTexturePool::Purge(int32_t maxAge)
{
    ++m_FrameCount;
    for (FreeEntry* entry = m_FreeHead.next; entry != &m_FreeHead;)
    {
        FreeEntry* next = entry->next;
        const int32_t age = m_FrameCount - entry->releaseFrame;
        // With a maxAge of 3, a texture released at frame 10 survives frame 13 and goes at 14. A
        // negative age, with the counter below the release frame, counts as expired too.
        if (age > maxAge || age < 0)
        {
            DestroySceneObject(ResolveTexture(entry->texture));
            Unlink(entry);
        }
        entry = next;
    }
}

void RenderTexturePool::DestroyAll()
{
    // Textures still handed out are destroyed as well, so no borrower may use its pointer
    // afterwards.
    for (const auto& used : m_InUse)
        DestroySceneObject(ResolveTexture(used.first));
    m_InUse.clear();
    while (m_FreeHead.next != &m_FreeHead)
    {
        DestroySceneObject(ResolveTexture(m_FreeHead.next->texture));
        Unlink(m_FreeHead.next);
    }
}

void CreateRenderTexturePool()
{
    if (!s_Pool)
        s_Pool = NewTagged<RenderTexturePool>(kPoolNodeCategory);
}

RenderTexturePool* GetRenderTexturePool()
{
    return s_Pool;
}

void DeleteRenderTexturePool()
{
    DeleteTagged(s_Pool, kPoolNodeCategory);
    s_Pool = nullptr;
}
