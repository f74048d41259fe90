#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// A list of rendering commands attached to a camera event. Shared by
// reference: the camera holds one reference per attachment and the list is
// deleted when the last one goes.
struct RenderCommandList
{
    int32_t referenceCount = 1;

    void AddReference() { ++referenceCount; }
    // Drops one reference; deletes the list at zero.
    void Release();
};

constexpr int32_t kCameraEventCount = 23;
constexpr MemoryCategory kCommandListArrayCategory = MemoryCategory(4);

using CommandListArray = DynamicArray<RenderCommandList*>;

// count empty arrays, one per event; null when the allocation fails.
CommandListArray* CreateCommandListArray(int32_t count);
// Releases every list of every array and empties the arrays.
void ReleaseCommandLists(CommandListArray* arrays, int32_t count);
// Releases the lists and frees the arrays.
void DestroyCommandListArray(CommandListArray* arrays, int32_t count);

// The camera's share of the render loop (image-effect chain and pass data).
// The render loop fills it; a camera without it renders no effects.
struct CameraRenderLoopState
{
    static CameraRenderLoopState* Create(MemoryCategory category);
    static void Destroy(CameraRenderLoopState* state);

    MemoryCategory category = MemoryCategory::Default;
};
