#pragma once

#include "lighting/runtime/base/LightingIdMap.h"
#include "lighting/runtime/objects/LightingCommand.h"

#include <cstdint>

// The runtime context's registries and its forwarding of changes to the
// world, each change one command (executed at once by an unthreaded world).
// The world is given to it; the context does not own it here.
class LightingContext
{
public:
    LightingContext() = default;
    LightingContext(const LightingContext&) = delete;
    LightingContext& operator=(const LightingContext&) = delete;

    void SetWorld(LightingWorldOperations* world) { m_World = world; }
    LightingWorldOperations* World() const { return m_World; }

    LightingIdMap<LightingObject*>& Systems() { return m_Systems; }
    LightingIdMap<LightingObject*>& ProbeSets() { return m_ProbeSets; }
    LightingIdMap<LightingObject*>& Instances() { return m_Instances; }
    LightingIdMap<LightingObject*>& Volumes() { return m_Volumes; }

    // description: an id, then five 32-bit values of which the second (bytes
    // 20..23) is a float; refused unless that float is above 0.
    bool AddWithDescription(const uint32_t description[9]);
    bool SetValue3(uint32_t value);
    bool SetValue4(uint32_t value);
    bool SetValue5(uint32_t value);
    bool SetValue6(uint32_t value);
    // Removals: the id leaves the registry first (unless kept), then the
    // world is told; an unthreaded world's releases happen before the return.
    bool RemoveOutputObject(const LightingObjectId& id, uint32_t keep);
    bool RemoveProbeSet(const LightingObjectId& id, uint32_t keep);
    bool RemoveInstance(const LightingObjectId& id, uint32_t keep);
    bool RemoveVolume(const LightingObjectId& id);
    bool SetPairForObject(const LightingObjectId& id, uint32_t first, uint32_t second);
    bool ObjectOperation13(const LightingObjectId& id);
    bool WorldOperation14();
    bool ObjectOperation15(const LightingObjectId& id);
    bool ObjectOperation16(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value);
    bool ObjectOperation17(const LightingObjectId& id, uint64_t first, uint64_t second, uint32_t value);
    bool WorldOperation18();
    bool SetValue19(uint32_t value);
    bool SetTwoValues20(uint32_t first, uint32_t second);
    bool SetObjectTransform(const LightingObjectId& id, const float matrix[16]);
    bool SetValue23(uint32_t value);
    bool ObjectOperation48(const LightingObjectId& id);
    bool SetIdList(const uint32_t* values, int32_t count);

    // Returns once every earlier command ran.
    void FlushWorld();
    // Releases every object the world handed back, in order, under the release lock.
    void DrainReleaseList();

private:
    bool SubmitValue(bool (LightingWorldOperations::*operation)(const LightingCommandArgsB*), uint32_t value);
    bool SubmitId(bool (LightingWorldOperations::*operation)(const LightingCommandArgsD*), const LightingObjectId& id);
    bool SubmitRemoval(bool (LightingWorldOperations::*operation)(const LightingCommandArgsE*),
                       LightingIdMap<LightingObject*>* registry, const LightingObjectId& id, uint32_t keep);

    LightingWorldOperations* m_World = nullptr;
    LightingIdMap<LightingObject*> m_Systems;
    LightingIdMap<LightingObject*> m_ProbeSets;
    LightingIdMap<LightingObject*> m_Instances;
    LightingIdMap<LightingObject*> m_Volumes;
};
