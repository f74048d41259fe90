/*
 * Connects a system's output to the instances whose output keys name it. BindOutputToInstances
 * drives the work: it takes the 16-byte id at the head of the selected surface set, compares it
 * with the keys in each instance's data, and on a match stores the output and has
 * AttachInstanceKeyOutput build a link block for that key. Outputs of a non-zero kind also get the
 * instance a parameter buffer. A failed allocation is reported, but the binding already stored
 * stays. Volumes registered through AddVolume serve as the fallback source of a link when an
 * output has no selected input data.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <cstring>

namespace world_output_binding_detail
{

constexpr const char* kOutputBindingLabel = "LightingWorldOutputBinding";
constexpr uint32_t kVolumeLinkBytes = 80;

// The data of the system's selected input, or null: its first 16 bytes are
// the id of the system it serves.
const void* SelectedInputData(const LightingSystem* system)
{
    LightingSurfaceSet* input = system ? system->ActiveSurfaceSet() : nullptr;
    return input ? input->Data() : nullptr;
}

} // namespace world_output_binding_detail

using namespace world_output_binding_detail;

// A null volume or a failed insert returns false and leaves m_Changed alone. An id already in the
// map keeps the pointer stored for it, and the call still returns true and marks the world
// changed.
bool LightingWorld::AddVolume(LightingVolume* volume)
{
    if (!volume)
        return false;
    LightingIdMap<void*>& volumes = m_Maps[kVolumeMap];
    if (!volumes.Contains(volume->Id()) && volumes.Insert(volume->Id(), volume) < 0)
        return false;
    m_Changed = 1;
    return true;
}

void LightingWorld::AttachInstanceKeyOutput(LightingInstance* instance, const LightingSystem* output, int32_t key)
{
    if (!instance || !output || key < 0 || key >= instance->EntryCount())
        return;
    if (const void* data = SelectedInputData(output))
    {
        LightingSurfaceSet* input = output->ActiveSurfaceSet();
        auto* link = static_cast<int32_t*>(
            LightingRuntimeAllocate(uint32_t(kInstanceKeyLinkWords * sizeof(int32_t)), 4, __FILE__, __LINE__,
                                    kOutputBindingLabel));
        if (!link)
        {
            LightingReport(ReportSeverity::Error, "LightingWorld: no memory for the output link of key %d", key);
            return;
        }
        // The link is a bare int32 array, so the order of these seven words is its whole layout;
        // any change here must be matched by whatever reads the entry buffer.
        link[0] = GetLightingIntegrationHooks().systemInputElementCount(data);
        link[1] = LightingEncodingTexelSize(input->Encoding());
        link[2] = input->Pitch(0);
        link[3] = input->Extent(0);
        link[4] = input->Encoding();
        link[5] = OutputSetting(0);
        link[6] = OutputSetting(1);
        instance->SetEntryBuffer(key, 0, link);
        return;
    }
    // Reached only when the output has no selected input data: a volume registered under the
    // output's own id then supplies the link, stored with 1 instead of 0 as the second argument.
    const auto* volume = static_cast<const LightingVolume*>(m_Maps[kVolumeMap].Find(output->Id()));
    if (!volume)
        return;
    void* memory = LightingRuntimeAllocate(kVolumeLinkBytes, 16, __FILE__, __LINE__, kOutputBindingLabel);
    if (!memory)
    {
        LightingReport(ReportSeverity::Error, "LightingWorld: no memory for the volume link of key %d", key);
        return;
    }
    void* link = GetLightingIntegrationHooks().createVolumeLink(memory, volume->Cells(), volume->Size(0),
                                                                volume->Size(1), volume->Size(2), volume->Transform());
    if (!link)
    {
        // The hook builds the link in the memory it was given, so when it returns null the block
        // still belongs to this function and has to be released here.
        LightingRuntimeFree(memory, __FILE__, __LINE__, kOutputBindingLabel);
        return;
    }
    instance->SetEntryBuffer(key, 1, link);
}

// Repeated calls are harmless: an existing buffer is kept and counts as success. A size below 1
// from the hook returns false without a report, while a failed creation is reported.
bool LightingWorld::EnsureInstanceParameterBuffer(LightingInstance* instance)
{
    if (!instance || instance->ParameterBuffer())
        return instance != nullptr;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t size = hooks.instanceParameterBufferSize(instance->Data());
    if (size < 1)
        return false;
    void* memory = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, kOutputBindingLabel);
    void* buffer = memory ? hooks.createInstanceParameterBuffer(memory, instance->Data()) : nullptr;
    if (!buffer)
    {
        LightingRuntimeFree(memory, __FILE__, __LINE__, kOutputBindingLabel);
        LightingReport(ReportSeverity::Error, "LightingWorld: no parameter buffer of %d bytes for an instance", size);
        return false;
    }
    instance->TakeParameterBuffer(buffer);
    return true;
}

void LightingWorld::BindOutputToInstances(LightingSystem* output)
{
    const void* selected = SelectedInputData(output);
    if (!selected)
        return;
    LightingObjectId selectedId{};
    std::memcpy(&selectedId, selected, sizeof(selectedId));
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
        if (!instance || !instance->Data() || !hooks.lightingDataHasOutputs(instance->Data()))
            continue;
        LightingVector<void*>& bound = instance->BoundOutputs();
        const int32_t keys = hooks.lightingDataOutputKeyCount(instance->Data());
        // Bounded by both counts, because the data's key count and the instance's bound list are
        // separate. The loop goes on after a match, so an id that appears under two keys is bound
        // at both.
        for (int32_t k = 0; k < keys && k < bound.Count(); ++k)
        {
            LightingObjectId key{};
            if (!hooks.lightingDataOutputKey(instance->Data(), k, reinterpret_cast<uint32_t*>(&key)))
                break;
            if (key != selectedId)
                continue;
            bound[k] = output;
            instance->LightTables().worldFlags |= kLightingRecordInstanceChanged;
            AttachInstanceKeyOutput(instance, output, k);
            if (k < instance->EntryCount())
                instance->SetEntryStatus(k, output->OutputKind());
            // The result is not needed: the key stays bound even when no parameter buffer could be
            // made.
            if (output->OutputKind() != 0)
                EnsureInstanceParameterBuffer(instance);
        }
    }
}
