#pragma once

#include "gfx/camera/RenderCommandList.h"
#include "gfx/renderers/lighting/LightSettings.h"

#include <cstdint>

// The command lists attached to a light's events live in its settings record,
// which only knows reference-counted objects: each attachment is a small
// holder that keeps one reference of its list and drops it when the last
// settings record that shares the holder goes. Callers make the record unique
// before they change it.
constexpr MemoryCategory kLightCommandListHolderCategory = MemoryCategory(68);

void AttachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list);
// Every attachment of the list to the event goes; the others keep their order.
void DetachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list);
void ReleaseLightEventCommandLists(LightSettings& settings, int32_t event);
// The lists of an event (0 for an event outside 0..3), and one of them.
uint32_t CountLightEventCommandLists(const LightSettings& settings, int32_t event);
RenderCommandList* GetLightEventCommandList(const LightSettings& settings, int32_t event, uint32_t index);
uint32_t CountLightCommandLists(const LightSettings& settings);
