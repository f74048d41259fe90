#include "audio/engine/ScriptSampleBuffers.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cstring>

namespace
{
// Sets the array's visible length in place; the count never passes the capacity.
ScriptObject* WithLength(ScriptObject* array, uint32_t count, uint32_t capacity)
{
    if (array == nullptr)
        return nullptr;
    count = std::min(count, capacity);
    if (GetScriptArrayLengthUnchecked(array) != count)
        std::memcpy(reinterpret_cast<char*>(array) + kScriptArrayCountOffset, &count, sizeof count);
    return array;
}
} // namespace

ScriptSampleBuffers::ScriptSampleBuffers()
{
    Allocate();
}

ScriptSampleBuffers::~ScriptSampleBuffers() = default;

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
    AudioManager* manager = GetAudioManagerInstance();
    if (manager == nullptr || manager->IsAudioDisabled())
        return;
    ScopedLock holdFilter(filterLock);
    ScopedLock holdClip(clipLock);
    ++allocations;
    uint32_t blockLength = 0;
    int32_t outputChannels = 0, inputChannels = 0;
    if (AudioSystem* system = manager->GetEngineSystem())
    {
        system->getDSPBufferSize(&blockLength, nullptr);
        system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &inputChannels, nullptr, nullptr);
    }
    // The arrays of the previous domain went with it: their handles are not
    // freed here.
    clipArray = filterArray = nullptr;
    clipArrayHandle = filterArrayHandle = kNullScriptHandle;
    clipArrayCapacity = filterArrayCapacity = 0;
    ScriptClass* single =
        IsScriptRuntimeLoaded() ? FindScriptClassByPath(kCoreLibraryAssemblyName, "System", "Single") : nullptr;
    if (single == nullptr)
        return;
    const uint32_t channels = uint32_t(std::max({outputChannels, inputChannels, 0}));
    clipArray = NewScriptArray(single, 4, kClipArrayCapacity);
    if (clipArray != nullptr)
    {
        clipArrayHandle = NewStrongScriptHandle(clipArray);
        clipArrayCapacity = kClipArrayCapacity;
    }
    const uint32_t filterCapacity = channels * blockLength;
    filterArray = NewScriptArray(single, 4, filterCapacity);
    if (filterArray != nullptr)
    {
        filterArrayHandle = NewStrongScriptHandle(filterArray);
        filterArrayCapacity = filterCapacity;
    }
}

ScriptObject* ScriptSampleBuffers::GetClipArray(uint32_t count)
{
    return WithLength(clipArray, count, clipArrayCapacity);
}

ScriptObject* ScriptSampleBuffers::GetFilterArray(uint32_t count)
{
    return WithLength(filterArray, count, filterArrayCapacity);
}
