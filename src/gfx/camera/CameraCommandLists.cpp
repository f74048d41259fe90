#include "gfx/camera/CameraCommandLists.h"

#include "core/memory/Allocation.h"

#include <new>

void RenderCommandList::Release()
{
    if (--referenceCount > 0)
        return;
    this->~RenderCommandList();
    FreeTagged(this, kCommandListArrayCategory);
}

CommandListArray* CreateCommandListArray(int32_t count)
{
    void* memory = AllocateTagged(uint32_t(sizeof(CommandListArray)) * uint32_t(count), kCommandListArrayCategory,
                                  alignof(CommandListArray), __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    auto* arrays = static_cast<CommandListArray*>(memory);
    for (int32_t i = 0; i < count; ++i)
        new (arrays + i) CommandListArray(kCommandListArrayCategory);
    return arrays;
}

void ReleaseCommandLists(CommandListArray* arrays, int32_t count)
{
    if (!arrays)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        for (RenderCommandList* list : arrays[i])
            list->Release();
        arrays[i].ResizeUninitialized(0);
    }
}

void DestroyCommandListArray(CommandListArray* arrays, int32_t count)
{
    if (!arrays)
        return;
    ReleaseCommandLists(arrays, count);
    for (int32_t i = 0; i < count; ++i)
        arrays[i].~CommandListArray();
    FreeTagged(arrays, kCommandListArrayCategory);
}

CameraRenderLoopState* CameraRenderLoopState::Create(MemoryCategory category)
{
    void* memory = AllocateTagged(sizeof(CameraRenderLoopState), category, alignof(CameraRenderLoopState), __FILE__,
                                  __LINE__);
    if (!memory)
        return nullptr;
    auto* state = new (memory) CameraRenderLoopState();
    state->category = category;
    return state;
}

void CameraRenderLoopState::Destroy(CameraRenderLoopState* state)
{
    if (!state)
        return;
    const MemoryCategory category = state->category;
    state->~CameraRenderLoopState();
    FreeTagged(state, category);
}
