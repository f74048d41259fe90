/*
 * Makes and frees the holder under one category tag, counts the Allocate calls and answers null
 * for the clip array, which callers must be ready for.
 */
#include "audio/engine/ScriptSampleBuffers.h"

#include "audio/engine/AudioMemory.h"
#include "core/memory/NewTagged.h"

ScriptSampleBuffers* ScriptSampleBuffers::Create()
{
    return NewTagged<ScriptSampleBuffers>(kAudioObjectCategory);
}

void ScriptSampleBuffers::Destroy(ScriptSampleBuffers* buffers)
{
    DeleteTagged(buffers, kAudioObjectCategory);
}

void ScriptSampleBuffers::Allocate()
{
    ++allocations;
}

ScriptObject* ScriptSampleBuffers::GetClipArray(uint32_t count)
{
    (void)count;
    return nullptr;
}
