#include "audio/engine/ScriptSampleBuffers.h"

#include "core/memory/Allocation.h"

#include <new>

namespace
{
constexpr MemoryCategory kAudioObjectCategory = MemoryCategory(26);
}

ScriptSampleBuffers* ScriptSampleBuffers::Create()
{
    void* block =
        AllocateTaggedWithFlags(sizeof(ScriptSampleBuffers), 16, kAudioObjectCategory, 0, __FILE__, __LINE__);
    return block != nullptr ? new (block) ScriptSampleBuffers() : nullptr;
}

void ScriptSampleBuffers::Destroy(ScriptSampleBuffers* buffers)
{
    if (buffers == nullptr)
        return;
    buffers->~ScriptSampleBuffers();
    FreeTagged(buffers, kAudioObjectCategory);
}

void ScriptSampleBuffers::Allocate()
{
    ++allocations;
}
