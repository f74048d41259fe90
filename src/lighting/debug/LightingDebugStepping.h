#pragma once

#include "core/memory/DynamicArray.h"
#include "core/memory/LazyHolder.h"
#include "lighting/integration/LightingDebugView.h"

#include <cstdint>

class LightingManager;
class SceneObject;

// Stepping the lighting debug view through the objects that carry
// precomputed lighting, one at a time, by script or on a timer.

constexpr MemoryCategory kLightingDebugViewCategory = MemoryCategory(79);
// The mode a new view shows: output 0.
constexpr int32_t kDefaultLightingDebugMode = kDebugModeOutput0;

struct LightingDebugEntry
{
    SceneObject* object;
    Hash128 systemId;
};

// One entry per object record of the baked lighting settings, in order; a
// terrain gives one entry however many lighting records it has.
void BuildLightingDebugEntries(DynamicArray<LightingDebugEntry>& entries);

// The one view, made on first use.
class LightingDebugViewHolder
{
public:
    static LightingDebugView* Get();
    // Null while no view was made.
    static LightingDebugView* Peek();
    // Drops the view and its texture.
    static void Destroy();
};

// Puts the view's per-frame update behind the lighting manager's camera
// update; the first update makes the view.
void InstallLightingDebugView();

// The view's operations.
namespace lighting_debug_view
{
// Moves by delta entries (wrapping); nothing for an empty list.
void SelectRelative(LightingDebugView& view, int32_t delta);
// Moves to the |delta|-th next entry (by delta's sign) whose system differs
// from the selected one; stays when every other entry shares it.
void SelectNextSystem(LightingDebugView& view, int32_t delta);
// A change of the flag drops the selection and the texture; enabling selects
// the first entry and starts the timer.
void SetEnabled(LightingDebugView& view, bool enabled);
// Per frame, while the world runs and a lighting manager exists: the timed
// step, then the selected object's visualisation.
void Update(LightingDebugView& view);
// The same with the given manager making the texture.
void Update(LightingDebugView& view, LightingManager* manager);
} // namespace lighting_debug_view
