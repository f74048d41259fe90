#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/lights/LightCulling.h"

#include <cstdint>

constexpr int32_t kCameraEventCount = 23;
constexpr int32_t kLightEventCount = 4;
constexpr MemoryCategory kCommandListArrayCategory = MemoryCategory(68);

using CommandListVector = DynamicArray<RenderCommandList*>;

// The command lists attached to each event of a camera (23 events) or of a
// light (4). Each attachment holds one reference of its list; the lists of an
// event run in attachment order.
struct CommandListArray
{
    int32_t count = 0;
    CommandListVector* events = nullptr;

    // The lists of the event; null for an event outside the holder.
    CommandListVector* GetList(int32_t event) const
    {
        return event >= 0 && event < count ? events + event : nullptr;
    }
    // Lists attached over all events.
    uint32_t CountAll() const;
};

// count empty event arrays; null when the allocation fails.
CommandListArray* CreateCommandListArray(int32_t count);
// Releases every list of every event and empties the events.
void ReleaseCommandLists(CommandListArray* holder);
// Releases the lists and frees the holder.
void DestroyCommandListArray(CommandListArray* holder);
// Attaches a list to an event (one more reference per attachment).
void AttachCommandList(CommandListArray* holder, int32_t event, RenderCommandList* list);
// Every attachment of the list to the event goes, one reference each; the
// other lists keep their order.
void DetachCommandList(CommandListArray* holder, int32_t event, RenderCommandList* list);
// Releases and forgets the lists of one event.
void ReleaseEventCommandLists(CommandListArray* holder, int32_t event);
// A holder of the same events whose lists are new copies of the source's.
CommandListArray* CopyCommandListArray(const CommandListArray& source);
// After a frame: every list of every event gives back what its replay took.
void ReleaseCommandListsAfterRender(CommandListArray* holder);

// A command list on one of a light's events. The light's settings sit below
// the command lists and hold counted objects; this one holds one reference of
// its list and drops it with its last release.
class LightEventCommandList : public RefCounted
{
public:
    explicit LightEventCommandList(RenderCommandList* list);
    ~LightEventCommandList() override;
    RenderCommandList* GetList() const { return m_List; }

private:
    RenderCommandList* m_List;
};
// Attaches a list to one of the light's four events (one more reference).
// The callers of these make the settings record unique before they change it.
void AttachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list);
// Every attachment of the list to the event goes; the others keep their order.
void DetachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list);
void ReleaseLightEventCommandLists(LightSettings& settings, int32_t event);
// The lists of an event (0 for an event outside 0..3), one of them, and all events' together.
uint32_t CountLightEventCommandLists(const LightSettings& settings, int32_t event);
RenderCommandList* GetLightEventCommandList(const LightSettings& settings, int32_t event, uint32_t index);
uint32_t CountLightCommandLists(const LightSettings& settings);
// After a camera's frame: the lists on the events of every light it saw give
// back what their replay took.
void ReleaseLightCommandListsAfterRender(const VisibleLightArray& lights);

// The camera's share of the render loop: the state the draw lists and the
// image-effect chain keep between frames. All scalars start at 0.
struct ImageEffectChain;
class RenderTexture;
constexpr int32_t kCameraFrameTextureCount = 16;
struct CameraRenderLoopState
{
    static CameraRenderLoopState* Create(MemoryCategory category);
    static void Destroy(CameraRenderLoopState* state);

    MemoryCategory category = MemoryCategory::Default;
    ImageEffectChain* effects = nullptr;
    // The render loop's textures by built-in target number (depth, normals, ...).
    RenderTexture* frameTextures[kCameraFrameTextureCount] = {};
};
