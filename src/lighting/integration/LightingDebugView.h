#pragma once

#include "math/Hash128.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class LightingManager;
class Texture2D;

// The state of the one lighting debug view: the object whose lighting it
// shows, what it shows (the mode) and the texture it keeps for that.
struct LightingDebugView
{
    InstanceId selectedObject = 0;
    int32_t mode = 0;
    Hash128 systemId{};
    // Zero: no texture made yet.
    Hash128 cachedKey{};
    Texture2D* texture = nullptr;
    // Stepping through the objects: the texture's filter while it is drawn,
    // the switches, the position in the entry list and the step timer (in the
    // clock of GetTimeSinceStartup).
    int32_t filterMode = 0;
    bool enabled = false;
    bool paused = false;
    int32_t currentIndex = 0;
    float interval = 2.0f;
    double nextStepTime = 0.0;
};

// The view's per-frame update, installed by its owner and run from the
// lighting manager's camera update; nothing while none is installed.
using LightingDebugViewUpdateHook = void (*)();
void SetLightingDebugViewUpdateHook(LightingDebugViewUpdateHook hook);
void RunLightingDebugViewUpdate();

// The debug view's owner sets the pointer; the lighting services only read it.
void SetLightingDebugView(LightingDebugView* view);
LightingDebugView* GetLightingDebugView();
bool HasLightingDebugView();

// Debug modes: 0 shows what 3 does; 1 and 2 the albedo and emission input
// images; 3 and 4 outputs 0 and 1; 7 the input texels as pixels.
constexpr int32_t kDebugModeAlbedo = 1;
constexpr int32_t kDebugModeEmission = 2;
constexpr int32_t kDebugModeOutput0 = 3;
constexpr int32_t kDebugModeOutput1 = 4;
constexpr int32_t kDebugModeTexels = 7;

// Forgets the cached key and destroys the texture.
void ResetDebugView(LightingDebugView& view);
// Makes the view's texture again when what it shows has changed since
// (nothing without a lighting manager).
void RefreshDebugView(LightingDebugView& view);
void RefreshDebugView(LightingManager& manager, LightingDebugView& view);

// The picture of count input texels, row by row: width max(1, trunc(sqrt(count))),
// height trunc(count / width + 1). False for no texels.
bool GetTexelPictureSize(int32_t count, int32_t& width, int32_t& height);
// The outputs of a terrain's columns x rows systems joined: neighbours share
// their border texels.
void JoinGridOutputSize(uint32_t columns, uint32_t rows, int32_t& width, int32_t& height);
// The cell of a composite of columns x rows pictures where the system of the
// texture scale-offset (scale x, y, offset z, w) goes; false for a scale that
// is not positive or a cell outside the grid.
bool GetCompositeCell(const Vector4& scaleOffset, uint32_t columns, uint32_t rows, uint32_t& column,
                      uint32_t& row);
