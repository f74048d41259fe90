#include "lighting/runtime/objects/LightingContext.h"

#include <cstring>

namespace
{
constexpr int kDescriptionFloatWord = 5;
} // namespace

bool LightingContext::SubmitValue(bool (LightingWorldOperations::*operation)(const LightingCommandArgsB*),
                                  uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandB record(operation, {value});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SubmitId(bool (LightingWorldOperations::*operation)(const LightingCommandArgsD*),
                               const LightingObjectId& id)
{
    if (!m_World)
        return false;
    LightingCommandD record(operation, {id});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SubmitRemoval(bool (LightingWorldOperations::*operation)(const LightingCommandArgsE*),
                                    LightingIdMap<LightingObject*>* registry, const LightingObjectId& id,
                                    uint32_t keep)
{
    if (!m_World)
        return false;
    // The removed object is not released here: the world hands it back.
    if (keep == 0)
    {
        int32_t index = -1;
        registry->Remove(id, index);
    }
    LightingCommandE record(operation, {id, uint64_t(keep)});
    const bool result = SubmitLightingCommand(*m_World, record);
    if (!m_World->IsThreaded())
        DrainReleaseList();
    return result;
}

bool LightingContext::AddWithDescription(const uint32_t description[9])
{
    float amount;
    std::memcpy(&amount, &description[kDescriptionFloatWord], sizeof(amount));
    if (!m_World || !(amount > 0.0f))
        return false;
    LightingCommandArgsF arguments{};
    std::memcpy(arguments.values, description, 4 * sizeof(uint64_t));
    arguments.value = description[8];
    LightingCommandF record(&LightingWorldOperations::AddWithDescription, arguments);
    SubmitLightingCommand(*m_World, record);
    return true;
}

bool LightingContext::SetValue3(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue3, value);
    return true;
}

bool LightingContext::SetValue4(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue4, value);
    return true;
}

bool LightingContext::SetValue5(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue5, value);
    return true;
}

bool LightingContext::SetValue6(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue6, value);
    return true;
}

bool LightingContext::RemoveOutputObject(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveSystem, &m_Systems, id, keep);
}

bool LightingContext::RemoveProbeSet(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveProbeSet, &m_ProbeSets, id, keep);
}

bool LightingContext::RemoveInstance(const LightingObjectId& id, uint32_t keep)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveInstance, &m_Instances, id, keep);
}

bool LightingContext::RemoveVolume(const LightingObjectId& id)
{
    return SubmitRemoval(&LightingWorldOperations::RemoveVolume, &m_Volumes, id, 0);
}

bool LightingContext::SetPairForObject(const LightingObjectId& id, uint32_t first, uint32_t second)
{
    if (!m_World)
        return false;
    LightingCommandE record(&LightingWorldOperations::SetPairForObject, {id, uint64_t(first) | (uint64_t(second) << 32)});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation13(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation13, id);
}

bool LightingContext::WorldOperation14()
{
    if (!m_World)
        return false;
    LightingCommandA record(&LightingWorldOperations::WorldOperation14);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation15(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation15, id);
}

bool LightingContext::ObjectOperation16(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandG record(&LightingWorldOperations::ObjectOperation16, {id, first, second, value});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::ObjectOperation17(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value)
{
    if (!m_World)
        return false;
    LightingCommandG record(&LightingWorldOperations::ObjectOperation17, {id, first, second, value});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::WorldOperation18()
{
    if (!m_World)
        return false;
    LightingCommandA record(&LightingWorldOperations::SettingsChanging);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetValue19(uint32_t value)
{
    return SubmitValue(&LightingWorldOperations::SetValue19, value);
}

bool LightingContext::SetTwoValues20(uint32_t first, uint32_t second)
{
    if (!m_World)
        return false;
    LightingCommandC record(&LightingWorldOperations::SetTwoValues20, {first, second});
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetObjectTransform(const LightingObjectId& id, const float matrix[16])
{
    if (!m_World)
        return false;
    LightingCommandArgsL arguments;
    arguments.id = id;
    std::memcpy(arguments.matrix, matrix, sizeof(arguments.matrix));
    LightingCommandL record(&LightingWorldOperations::SetObjectTransform, arguments);
    return SubmitLightingCommand(*m_World, record);
}

bool LightingContext::SetValue23(uint32_t value)
{
    SubmitValue(&LightingWorldOperations::SetValue23, value);
    return true;
}

bool LightingContext::ObjectOperation48(const LightingObjectId& id)
{
    return SubmitId(&LightingWorldOperations::ObjectOperation48, id);
}

bool LightingContext::SetIdList(const uint32_t* values, int32_t count)
{
    if (!m_World)
        return false;
    // A vector whose copy cannot be had travels empty (the vector reports it).
    LightingCommandArgsH arguments;
    if (count > 0 && values && arguments.values.Allocate(count))
        for (int32_t i = 0; i < count; ++i)
            arguments.values.PushBack(values[i]);
    LightingCommandH record(&LightingWorldOperations::SetIdList, arguments);
    return SubmitLightingCommand(*m_World, record);
}

void LightingContext::FlushWorld()
{
    if (!m_World)
        return;
    if (!m_World->IsThreaded())
    {
        m_World->ProcessCommands();
        return;
    }
    LightingEvent done;
    LightingCommandM marker(&done);
    if (SubmitLightingCommand(*m_World, marker))
        done.Wait(0xFFFFFFFFu);
}

void LightingContext::DrainReleaseList()
{
    if (!m_World)
        return;
    ScopedLock lock(m_World->ReleaseLock());
    LightingVector<LightingObject*>& list = m_World->ReleaseList();
    for (int32_t i = 0; i < list.Count(); ++i)
        LightingObject::Release(list[i]);
    list.Clear();
}
