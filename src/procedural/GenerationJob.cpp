#include "procedural/GenerationManager.h"
#include "procedural/OutputCache.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/system/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace generation_job
{

constexpr uint32_t kSetInputValue = 0;
constexpr uint32_t kSetInputCacheHint = 0x800;
constexpr uint32_t kRequestOutputsFirst = 2;
constexpr uint32_t kRequestOutputsHints = 0x802;
constexpr uint32_t kFetchOutputKind = 2;
// An input whose cache hint the generator must not get.
constexpr uint32_t kInputNoCacheHint = 0x1;
constexpr uint32_t kOutputInfoWords = 16;

uint32_t PackageIdOf(const MaterialOutput& output)
{
    return uint32_t(output.outputIdentifier >> 32);
}

uint32_t CurrentIdOf(const MaterialOutput& output)
{
    return uint32_t(output.outputIdentifier);
}

} // namespace generation_job

using namespace generation_job;

uint32_t LevelValue(int32_t level)
{
    switch (level)
    {
    case 0: return 0x08000000u;
    case 1: return 0x10000000u;
    case 2: return 0x20000000u;
    case 3: return 0u;
    default: return 1u;
    }
}

GeneratorOptions BuildGeneratorOptions(int32_t threadMode, int32_t processorCount, uint32_t levelValue)
{
    GeneratorOptions options;
    const int32_t workers = std::max(1, std::max(1, processorCount) / 2);
    for (uint32_t slot = 0; slot < kGeneratorOptionsThreadSlotCount; ++slot)
    {
        uint8_t value = 9;
        if (threadMode == 2)
            value = int32_t(slot) < workers ? 9 : 1;
        else if (threadMode == 1)
            value = slot == 0 ? 9 : 1;
        options.bytes[kGeneratorOptionsThreadSlots + slot] = value;
    }
    std::memcpy(options.bytes + kGeneratorOptionsLevel, &levelValue, sizeof(levelValue));
    return options;
}

void GenerationManager::RunInstance(GeneratorInstance* instance, bool useLevel, bool raiseLevel)
{
    if (!instance)
        return;
    if (raiseLevel)
        instance->level += 1;
    uint32_t levelValue = LevelValue(instance->baseLevel);
    if (useLevel)
    {
        levelValue = LevelValue(instance->level);
        if (levelValue == 1)
            levelValue = 0x08000000u;
    }
    const GeneratorOptions options = BuildGeneratorOptions(m_ThreadMode.load(std::memory_order_relaxed), GetProcessorCount(), levelValue);
    if (m_Library.setOptions(instance->handle, 0, options.bytes, 0, 0) != 0)
        LogMessage("The procedural generator refused its options", 0, __FILE__, __LINE__, 1);
    if (!raiseLevel && m_Library.run(instance->handle, 0) != 0)
        LogMessage("The procedural generator failed to run its instance", 0, __FILE__, __LINE__, 1);
}

void GenerationManager::ActivateInstance(GeneratorInstance* instance)
{
    GeneratorInstance* old = m_ActiveInstance.exchange(nullptr, std::memory_order_acq_rel);
    if (old && (!instance || old->handle != instance->handle))
        RunInstance(old, false, false);
    RunInstance(instance, true, false);
    m_ActiveInstance.store(instance, std::memory_order_release);
}

void GenerationManager::ApplyInputValues(GeneratedMaterialData& record, bool& changed, int32_t phase,
                                         OutputIdSet& outputIds)
{
    const GeneratorHandle handle = record.generatorHandle ? record.generatorHandle->handle : 0;
    uint32_t imagePosition = 0;
    for (MaterialInput& input : record.inputs)
    {
        const bool reserved = IsReservedInput(record, input);
        const bool forcedInput = (input.inputFlags & kInputResend) != 0;
        if (forcedInput)
            changed = true;
        if (reserved && !forcedInput)
            continue;
        if (phase == 1)
        {
            if (input.inputFlags & (kInputChangedByOperation | kInputCacheHint))
            {
                if (!(input.inputFlags & kInputNoCacheHint))
                {
                    const int32_t result =
                        m_Library.setInput(handle, kSetInputCacheHint, input.inputIndex, input.valueType, nullptr, 0);
                    if (result != 0)
                        PostError("an input's cache hint was refused", record.ownerId, result);
                }
                changed = true;
                input.inputFlags &= ~kInputChangedByOperation;
            }
            if (forcedInput)
            {
                changed = true;
                input.inputFlags &= ~kInputResend;
            }
        }
        else
        {
            if (!(input.inputFlags & kInputChangedByOperation) && !forcedInput && input.valueType != kInputValueImage)
                continue;
            if (!reserved)
            {
                int32_t result = 0;
                const int32_t type = input.valueType;
                if (type >= 0 && type <= 3)
                {
                    const float values[4] = {input.value.x, input.value.y, input.value.z, input.value.w};
                    result = m_Library.setInput(handle, kSetInputValue, input.inputIndex, type, values, 0);
                }
                else if (type == 4 || (type >= 8 && type <= 10))
                {
                    const int32_t values[4] = {int32_t(input.value.x), int32_t(input.value.y), int32_t(input.value.z),
                                               int32_t(input.value.w)};
                    result = m_Library.setInput(handle, kSetInputValue, input.inputIndex, type, values, 0);
                }
                else if (type == kInputValueImage)
                {
                    if (imagePosition < record.imageBindings.size())
                        result = m_Library.setInput(handle, kSetInputValue, input.inputIndex, type,
                                                    record.imageBindings[imagePosition].generatorImage, 0);
                    else
                        PostError("an image input has no binding", record.ownerId, 0);
                }
                else
                    PostError("an input has a value type the generator does not take", record.ownerId, 0);
                if (result != 0)
                    PostError("an input's value was refused", record.ownerId, 0);
            }
            for (uint32_t id : input.alteredOutputIds)
                outputIds.insert(id);
        }
        if (input.valueType == kInputValueImage)
            ++imagePosition;
    }
}

void GenerationManager::RequestJobOutputs(GeneratedMaterialData& record, bool& changed, int32_t phase,
                                          OutputIdSet& outputIds, const OutputIdSet& cachedIds)
{
    if (phase == 0)
        for (const MaterialOutput& output : record.outputs)
            if (output.textureId != 0 && !output.alive)
            {
                outputIds.insert(PackageIdOf(output));
                changed = true;
            }
    m_JobOutputRequests.clear();
    ProceduralVector<uint32_t> ids;
    for (const MaterialOutput& output : record.outputs)
    {
        if (output.textureId == 0)
            continue;
        const uint32_t packageId = PackageIdOf(output);
        if (outputIds.count(packageId) && !cachedIds.count(packageId))
        {
            m_JobOutputRequests[CurrentIdOf(output)] = output;
            ids.push_back(CurrentIdOf(output));
        }
    }
    if (ids.empty())
    {
        outputIds.clear();
        changed = false;
        return;
    }
    const GeneratorHandle handle = record.generatorHandle ? record.generatorHandle->handle : 0;
    const int32_t result = m_Library.requestOutputs(handle, phase == 0 ? kRequestOutputsFirst : kRequestOutputsHints,
                                                    ids.data(), uint32_t(ids.size()), 0);
    if (result != 0)
        PostError("the generator refused the outputs asked of it", record.ownerId, result);
}

bool GenerationManager::GenerateMaterial(GeneratedMaterialData& record)
{
    if (record.flags & kGenerationLinkFailed)
        return true;
    GeneratorInstance* instance = record.generatorHandle.Get();
    if (!instance)
        return false;
    OutputIdSet cachedIds;
    if (LoadOutputsFromCache(record, cachedIds, m_JobImages))
    {
        for (MaterialInput& input : record.inputs)
            input.inputFlags &= ~kInputResend;
        record.flags &= ~kGenerationInputsChanged;
        return true;
    }
    ActivateInstance(instance);
    OutputIdSet outputIds;
    bool forced = false;
    if (record.flags & kGenerationInputsChanged)
    {
        record.flags &= ~kGenerationInputsChanged;
        forced = true;
    }
    bool changed = false;
    ApplyInputValues(record, changed, 0, outputIds);
    if (forced || (record.flags & kGenerationReadable))
    {
        forced = true;
        for (const MaterialOutput& output : record.outputs)
            outputIds.insert(PackageIdOf(output));
    }
    RequestJobOutputs(record, changed, 0, outputIds, cachedIds);
    ApplyInputValues(record, changed, 1, outputIds);
    RequestJobOutputs(record, changed, 1, outputIds, cachedIds);
    if (!forced && !changed)
    {
        m_Library.endRun(instance->handle);
        return false;
    }
    const int32_t result = m_Library.run(instance->handle, 0);
    if (result != 0)
        PostError("the generator failed to run", record.ownerId, result);
    m_Library.endRun(instance->handle);
    StoreOutputsToCache(record, m_JobImages, cachedIds);
    return true;
}

void GenerationManager::RunJob(GeneratedMaterialData* copy)
{
    if (!copy)
        return;
    const InstanceId owner = copy->ownerId;
    if (!AreJobsEnabled())
    {
        PostToMain(MakeGenerationCommand(kCommandJobDropped, uintptr_t(uint32_t(owner))));
        DestroyRecord(copy);
        return;
    }
    m_CurrentJob = copy;
    m_JobImages.clear();
    const bool produced = GenerateMaterial(*copy);
    LockToMainList();
    m_CurrentJob = nullptr;
    m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
    m_ToMain.PushBack(MakeGenerationCommand(kCommandApplyData, reinterpret_cast<uintptr_t>(copy)));
    if (produced && !m_JobImages.empty())
    {
        // The map is ordered by texture id: images are posted ascending.
        for (auto& [texture, image] : m_JobImages)
        {
            GenerationCommand command = MakeGenerationCommand(
                kCommandDeliverImage, uintptr_t(uint32_t(owner)), uintptr_t(uint32_t(texture)),
                reinterpret_cast<uintptr_t>(image.pixels));
            command.words[3] = uintptr_t(image.width) | (uintptr_t(image.height) << 16);
            command.words[4] = uintptr_t(image.format) | (uintptr_t(image.extra) << 8) | (uintptr_t(image.mipCount) << 16);
            m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
            m_ToMain.PushBack(command);
        }
    }
    else
    {
        for (auto& [texture, image] : m_JobImages)
            if (image.pixels)
                FreeTagged(image.pixels, kProceduralRecordCategory);
        m_PendingCommands.fetch_add(1, std::memory_order_acq_rel);
        m_ToMain.PushBack(MakeGenerationCommand(kCommandJobDropped, uintptr_t(uint32_t(owner))));
    }
    m_JobImages.clear();
    UnlockToMainList();
}

void GenerationManager::OnOutputReady(void* first, void* second)
{
    GeneratedMaterialData* job = m_CurrentJob;
    if (!job)
        return;
    uint32_t info[kOutputInfoWords] = {};
    if (m_Library.getOutputInfo(first, second, info) != 0)
        return;
    auto request = m_JobOutputRequests.find(info[0]);
    if (request == m_JobOutputRequests.end())
        return;
    GeneratedImage& slot = m_JobImages[request->second.textureId];
    // A second image for the same texture replaces the first.
    if (slot.pixels)
        FreeTagged(slot.pixels, kProceduralRecordCategory);
    slot = GeneratedImage();
    const GeneratorHandle handle = job->generatorHandle ? job->generatorHandle->handle : 0;
    if (m_Library.fetchOutput(handle, kFetchOutputKind, info[0], 1, &slot) != 0)
    {
        m_JobImages.erase(request->second.textureId);
        LogMessage("A procedural output could not be fetched from the generator", 0, __FILE__, __LINE__, 1, nullptr,
                   job->ownerId);
    }
}

void GenerationManager::OnLevelRaise()
{
    GeneratedMaterialData* job = m_CurrentJob;
    GeneratorInstance* instance = job ? job->generatorHandle.Get() : nullptr;
    if (instance && instance->level != 3)
        RunInstance(instance, true, true);
}
