/*
 * Builds, caches and shows mouse cursors made from textures. SetCursorTexture looks in a cache
 * keyed by device texture id; on a miss BuildCursorRecord scales the pixels to the system cursor
 * size, CreateCursorFromPixels makes the handle, and ApplyCursor passes it to the window system.
 * One CursorState, created on first use, holds the default record, the current record and the
 * cache. The current record only copies a handle that the default or the cache holds. Function
 * pointers of the window system and the texture queries may be null, and each is checked before
 * its call.
 */
#include "input/backend/Cursor.h"

#include "app/settings/ApplicationSettings.h"
#include "core/containers/StringArray.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "input/InputDisplay.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/InputWindowSystem.h"
#include "object/types/SceneObject.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{

constexpr MemoryCategory kCursorCategory = MemoryCategory::Default;

struct CachedCursor
{
    CursorRecord record;
    // The hotspot asked for; a hardware record holds it scaled to the system cursor.
    float requestedX;
    float requestedY;
};

using CursorCache = std::map<int32_t, CachedCursor, std::less<int32_t>,
                             StandardAllocator<std::pair<const int32_t, CachedCursor>, kCursorCategory>>;

struct CursorState
{
    CursorRecord defaultRecord;
    CursorRecord current;
    bool defaultIsArrow = false;
    CursorCache cache;
};

CursorState* s_CursorState = nullptr;
const CursorTextureQueries* s_TextureQueries = nullptr;
const CursorTextureQueries s_NoTextureQueries;

CursorState& State()
{
    if (!s_CursorState)
        s_CursorState = NewTagged<CursorState>(kCursorCategory);
    return *s_CursorState;
}

const CursorTextureQueries& Textures()
{
    return s_TextureQueries ? *s_TextureQueries : s_NoTextureQueries;
}

void DestroyCursor(void* cursor)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (cursor && system.destroyCursor)
        system.destroyCursor(cursor);
}

// Tests against the mode now asked for, not the one the entry was built in: hardware needs a
// handle, software a texture that still exists.
bool IsStale(const CursorRecord& entry, CursorMode mode)
{
    if (mode == CursorMode::Hardware)
        return entry.cursor == nullptr;
    if (mode == CursorMode::Software)
        return ObjectRef::Get(entry.textureId) == nullptr;
    return false;
}

// The settings name their cursor texture by reference; one that names no
// live object selects the system arrow.
void InstallSettingsCursor(InstanceId texture, float hotspotX, float hotspotY)
{
    SetDefaultCursor(ObjectRef::Get(texture), hotspotX, hotspotY);
}

const StartupCallbackRegistrar s_CursorServices([](void*) { InstallCursorServices(); }, nullptr, 0, nullptr);

} // namespace

void InstallCursorServices()
{
    GetApplicationSettingsHooks().installDefaultCursor = &InstallSettingsCursor;
}

void SetCursorTextureQueries(const CursorTextureQueries* queries)
{
    // Only the pointer is kept, so the queries must outlive their use here; null goes back to the
    // empty set.
    s_TextureQueries = queries;
}

// Also replaces the current cursor, but does not show it: the change appears at the next
// ApplyCursor.
void SetDefaultCursor(SceneObject* texture, float hotspotX, float hotspotY)
{
    CursorState& state = State();
    if (!texture)
    {
        const InputWindowSystem& system = GetInputWindowSystem();
        state.defaultRecord.cursor = system.loadArrowCursor ? system.loadArrowCursor() : nullptr;
        state.defaultRecord.textureId = 0;
        // Tells DestroyCursorState to leave this handle alone; only a default built from a texture
        // is destroyed there.
        state.defaultIsArrow = true;
    }
    else
    {
        state.defaultRecord = BuildCursorRecord(texture, hotspotX, hotspotY, CursorMode::Hardware);
        state.defaultIsArrow = false;
    }
    state.current = state.defaultRecord;
}

void SetCursorTexture(SceneObject* texture, float hotspotX, float hotspotY, CursorMode mode)
{
    CursorState& state = State();
    if (!texture)
    {
        state.current = state.defaultRecord;
        ApplyCursor();
        return;
    }
    const CursorTextureQueries& textures = Textures();
    const int32_t key = textures.getDeviceTextureId ? textures.getDeviceTextureId(texture) : 0;
    auto found = state.cache.find(key);
    if (found != state.cache.end())
    {
        const CachedCursor& entry = found->second;
        // Compares with the hotspot as requested. A 64-pixel-wide texture on a 32-pixel cursor
        // turns a hotspot x of 16 into 8 in the record, and comparing 16 with that 8 would rebuild
        // the cursor on each call.
        if (!IsStale(entry.record, mode) && std::fabs(hotspotX - entry.requestedX) <= kCursorHotspotTolerance &&
            std::fabs(hotspotY - entry.requestedY) <= kCursorHotspotTolerance)
        {
            state.current = entry.record;
            ApplyCursor();
            return;
        }
        // Must come before the erase, since entry refers into the map.
        DestroyCursor(entry.record.cursor);
        state.cache.erase(found);
    }
    // Makes room for one more entry. The map is ordered by key, so the smallest texture id goes
    // first, not the oldest entry.
    while (int32_t(state.cache.size()) >= kMaximumCachedCursors)
    {
        DestroyCursor(state.cache.begin()->second.record.cursor);
        state.cache.erase(state.cache.begin());
    }
    const CursorRecord record = BuildCursorRecord(texture, hotspotX, hotspotY, mode);
    state.cache[key] = {record, hotspotX, hotspotY};
    // The previous current handle may have been destroyed above, so it has to be replaced before
    // ApplyCursor runs.
    state.current = record;
    ApplyCursor();
}

CursorRecord BuildCursorRecord(SceneObject* texture, float hotspotX, float hotspotY, CursorMode mode)
{
    CursorRecord record;
    // A software record gets just the texture's id and the unscaled hotspot; no system handle is
    // made.
    if (mode == CursorMode::Software)
    {
        record.textureId = texture ? texture->GetInstanceId() : 0;
        record.hotspotX = hotspotX;
        record.hotspotY = hotspotY;
        return record;
    }
    const CursorTextureQueries& textures = Textures();
    CursorImageView source;
    // Reset on failure, so that nothing half-filled reaches the copy below.
    if (!texture || !textures.writePixels || !textures.writePixels(texture, source, 0, 0))
        source = CursorImageView();

    const InputWindowSystem& system = GetInputWindowSystem();
    const int32_t width = system.getSystemMetric ? system.getSystemMetric(SM_CXCURSOR) : 0;
    const int32_t height = system.getSystemMetric ? system.getSystemMetric(SM_CYCURSOR) : 0;
    CursorImageView image;
    if (width > 0 && height > 0)
    {
        image.width = width;
        image.height = height;
        image.rowBytes = width * 4;
        image.format = kCursorImageFormatRGBA32;
        const uint32_t bytes = uint32_t(image.rowBytes) * uint32_t(height);
        image.pixels = static_cast<uint8_t*>(AllocateTagged(bytes, kCursorCategory, 16, __FILE__, __LINE__));
        // A texture without readable pixels gives a transparent cursor.
        std::memset(image.pixels, 0, bytes);
        if (source.pixels && textures.copyBilinear)
            textures.copyBilinear(source, image);
    }

    const int32_t textureWidth = texture && textures.getWidth ? textures.getWidth(texture) : 0;
    const int32_t textureHeight = texture && textures.getHeight ? textures.getHeight(texture) : 0;
    // Each axis scales by cursor size over texture size; an unknown texture size puts the hotspot
    // at 0 instead of dividing by zero.
    record.hotspotX = textureWidth > 0 ? float(double(width) / double(textureWidth) * double(hotspotX)) : 0.0f;
    record.hotspotY = textureHeight > 0 ? float(double(height) / double(textureHeight) * double(hotspotY)) : 0.0f;
    // Without a system cursor size the handle ends up null, because CreateCursorFromPixels refuses
    // a width or height of 0.
    record.cursor = CreateCursorFromPixels(image.pixels, width, height, record.hotspotX, record.hotspotY);
    FreeTagged(image.pixels, kCursorCategory);
    return record;
}

void* CreateCursorFromPixels(const uint8_t* pixels, int32_t width, int32_t height, float hotspotX, float hotspotY)
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (!pixels || width <= 0 || height <= 0 || !system.createCursor)
        return nullptr;
    const uint32_t count = uint32_t(width) * uint32_t(height);
    auto* bitmap = static_cast<uint32_t*>(AllocateTagged(count * 4, kCursorCategory, 16, __FILE__, __LINE__));
    // Both images are bottom-up, so rows keep their order; the system wants BGRA.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t in;
        // Copied by bytes because pixels need not be aligned for a 32-bit read.
        std::memcpy(&in, pixels + size_t(i) * 4, 4);
        // Swaps red and blue and leaves green and alpha in place: 0x44332211 becomes 0x44112233.
        bitmap[i] = ((in >> 16) & 0xFF) | ((in & 0xFF) << 16) | (in & 0xFF00FF00u);
    }
    // The casts drop the fraction: a hotspot of 7.9 becomes 7.
    void* cursor = system.createCursor(bitmap, width, height, int32_t(hotspotX), int32_t(hotspotY));
    FreeTagged(bitmap, kCursorCategory);
    return cursor;
}

SceneObject* GetCursorTexture()
{
    return ObjectRef::Get(State().current.textureId);
}

// For a hardware cursor this is the hotspot scaled to the system cursor, not the one passed in.
void GetCursorHotspot(float& x, float& y)
{
    const CursorRecord& current = State().current;
    x = current.hotspotX;
    y = current.hotspotY;
}

const CursorRecord& GetCurrentCursor()
{
    return State().current;
}

int32_t GetCachedCursorCount()
{
    return int32_t(State().cache.size());
}

void ApplyCursor()
{
    const InputWindowSystem& system = GetInputWindowSystem();
    if (ShouldApplyInputCursor() && system.setCursor)
        system.setCursor(State().current.cursor);
}

bool HandleCursorMessage(uint32_t message)
{
    if (!ShouldApplyInputCursor())
        return false;
    if (message == WM_SETCURSOR || message == WM_MOUSEMOVE)
        ApplyCursor();
    // Reporting WM_SETCURSOR as handled lets the caller skip the default Windows handling, which
    // would put the window class cursor back. WM_MOUSEMOVE refreshes the cursor too but stays open
    // for further processing.
    return message == WM_SETCURSOR;
}

void DestroyCursorState()
{
    if (!s_CursorState)
        return;
    // The current record gets no destroy call of its own: its handle is also held by the default
    // or a cache entry, and would be destroyed twice.
    if (!s_CursorState->defaultIsArrow)
        DestroyCursor(s_CursorState->defaultRecord.cursor);
    for (auto& entry : s_CursorState->cache)
        DestroyCursor(entry.second.record.cursor);
    DeleteTagged(s_CursorState, kCursorCategory);
    s_CursorState = nullptr;
}
