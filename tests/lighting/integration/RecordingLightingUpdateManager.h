/*
 * Test double for the lighting update manager: overrides append their name and key arguments to
 * one ordered list, keep what they were given, and answer from public fields that a test sets
 * beforehand. CreateSystem and CreateProbeSet store the id found in their data, and the next
 * AddSystem or AddProbeSet files its object under that id, so each create must be followed by its
 * own add before another create of the same kind. Held objects are released when removed by id or
 * when the recorder is destroyed.
 */
#pragma once

#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingOutputTargets.h"
#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/objects/LightingProbeSet.h"

#include <cstring>
#include <map>
#include <functional>
#include <string>
#include <vector>

// Stands for the runtime's output object of a system.
class RecordingLightingOutputObject : public LightingOutputObject
{
public:
    bool HasNewResults() override { return false; }
    void CommitResults() override {}
};

// Records the manager's calls in order, with what they were given.
class RecordingLightingUpdateManager : public LightingUpdateManager
{
public:
    void Step() override
    {
        // Logged before the callback runs, so calls that onStep triggers come after "Step" in the
        // list. The check matters because invoking an empty std::function throws.
        calls.push_back("Step");
        if (onStep)
            onStep();
    }
    bool IsUpdateInProgress() const override
    {
        // Counted instead of logged, so polling does not disturb comparisons of the call list; the
        // counter is mutable because this query is const.
        ++progressQueries;
        return inProgress;
    }
    void FinishPendingWork() override { calls.push_back("FinishPendingWork"); }
    // Answers true for any id, whatever heldSystems contains, and leaves no trace in calls.
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void SetUpdateSettings(const LightingUpdateSettings* settings) override
    {
        calls.push_back("SetUpdateSettings");
        // The pointer lets a test check identity, the copy keeps the values after the caller's
        // object changes or goes away. settings is dereferenced, so it must not be null.
        settingsGiven = settings;
        settingsCopy = *settings;
    }
    void RequestFullUpdate(int32_t which) override { calls.push_back("RequestFullUpdate " + std::to_string(which)); }
    void RemoveLight(Hash128 key) override
    {
        calls.push_back("RemoveLight");
        removedLights.push_back(key);
    }
    void ClearEnvironment(Hash128 id) override
    {
        calls.push_back("ClearEnvironment");
        environmentIdGiven = id;
    }
    void SetEnvironment(Hash128 id, int32_t resolution, const float* cube) override
    {
        calls.push_back("SetEnvironment");
        environmentIdGiven = id;
        resolutionGiven = resolution;
        cubeGiven = cube;
        // A resolution of 2 copies 2 * 2 * 24 = 96 floats, so the cube must hold that many. With a
        // null cube, cubeCopy keeps its earlier contents.
        if (cube)
            cubeCopy.assign(cube, cube + resolution * resolution * 24);
    }
    void AfterEnvironmentUpdate() override { calls.push_back("AfterEnvironmentUpdate"); }
    LightingWorld* GetWorld() override { return world; }
    void Destroy() override { calls.push_back("Destroy"); }

    // The registration of systems and probe sets: host systems and probe sets
    // from the runtime's allocator, held by id until removed; what each output
    // target described is kept.
    ~RecordingLightingUpdateManager()
    {
        for (auto& [id, system] : heldSystems)
            HostLightingSystem::Release(static_cast<HostLightingSystem*>(system));
        for (auto& [id, probeSet] : heldProbeSets)
            LightingObject::Release(probeSet);
    }
    LightingOutputObject* CreateOutputObject(const void*, LightingOutputTarget* const* targets, int32_t mode) override
    {
        calls.push_back("CreateOutputObject " + std::to_string(mode));
        // A refusal returns before the loop, so the targets are neither described nor released
        // here.
        if (refuseOutputs)
            return nullptr;
        // Reads exactly two slots. A null slot still adds a default descriptor, so the pair of
        // accepted call n (from 0) is at 2n and 2n + 1.
        for (int i = 0; i < 2; ++i)
        {
            descriptors.push_back(targets[i] ? *targets[i]->descriptor : LightingOutputDescriptor{});
            ReleaseOutputTarget(targets[i]);
        }
        // The same member is handed out on every accepted call; it lives as long as the recorder
        // and must not be deleted by the caller.
        return &outputObject;
    }
    LightingSystem* CreateSystem(const void* systemData, const void* coreData, int32_t mode) override
    {
        calls.push_back("CreateSystem " + std::to_string(mode));
        systemDataGiven = systemData;
        // coreData must have at least 16 readable bytes, taken as the id because AddSystem
        // receives only the object. The id is stored even when creation is refused.
        std::memcpy(lastSystemId.m_Bytes, coreData, 16);
        return refuseSystems ? nullptr : HostLightingSystem::Create();
    }
    LightingProbeSet* CreateProbeSet(const void* data, int32_t flags, int32_t probeCount, int32_t coefficients,
                                     SphericalHarmonics9* output) override
    {
        calls.push_back("CreateProbeSet " + std::to_string(flags) + " " + std::to_string(probeCount) + " " +
                        std::to_string(coefficients));
        std::memcpy(lastProbeSetId.m_Bytes, data, 16);
        probeOutputs.push_back(output);
        return LightingProbeSet::Create();
    }
    bool AddSystem(LightingSystem* system) override
    {
        calls.push_back("AddSystem");
        if (!acceptSystems)
        {
            // Kept under its id so that a later RemoveSystem can still find and release it.
            refusedSystems[lastSystemId] = system;
            return false;
        }
        // A system of an id held already replaces it, as a new registration.
        auto held = heldSystems.find(lastSystemId);
        // The pointer comparison keeps a second add of the same object from releasing what is
        // about to be stored again.
        if (held != heldSystems.end() && held->second != system)
            HostLightingSystem::Release(static_cast<HostLightingSystem*>(held->second));
        heldSystems[lastSystemId] = system;
        return true;
    }
    bool AddProbeSet(LightingProbeSet* probeSet) override
    {
        calls.push_back("AddProbeSet");
        if (!acceptProbeSets)
            return false;
        heldProbeSets[lastProbeSetId] = probeSet;
        return true;
    }
    void RemoveSystem(const Hash128& id, int32_t keep) override
    {
        calls.push_back("RemoveSystem " + std::to_string(keep));
        // An id can be in both maps, accepted first and refused later, so the search goes on after
        // a hit. An id in neither map is only logged.
        for (auto* held : {&heldSystems, &refusedSystems})
        {
            auto found = held->find(id);
            if (found == held->end())
                continue;
            HostLightingSystem::Release(static_cast<HostLightingSystem*>(found->second));
            held->erase(found);
        }
    }
    void RemoveProbeSet(const Hash128& id, int32_t keep) override
    {
        calls.push_back("RemoveProbeSet " + std::to_string(keep));
        auto found = heldProbeSets.find(id);
        if (found == heldProbeSets.end())
            return;
        LightingObject::Release(found->second);
        heldProbeSets.erase(found);
    }
    void ReleaseObjectsLater(const LightingBuffer* const* objects, int32_t count) override
    {
        // Only the count and whether the array was null are kept, as in "ReleaseObjectsLater 0
        // null"; the objects are not touched.
        calls.push_back("ReleaseObjectsLater " + std::to_string(count) + (objects ? "" : " null"));
    }
    // The calls whose text starts with prefix.
    size_t CountCalls(const std::string& prefix) const
    {
        size_t n = 0;
        // rfind from position 0 matches only at the start, so "CreateSystem" counts both
        // "CreateSystem 0" and "CreateSystem 1", and an empty prefix counts every call.
        for (const std::string& call : calls)
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> calls;
    const LightingUpdateSettings* settingsGiven = nullptr;
    LightingUpdateSettings settingsCopy;
    std::vector<Hash128> removedLights;
    Hash128 environmentIdGiven{};
    int32_t resolutionGiven = 0;
    const float* cubeGiven = nullptr;
    std::vector<float> cubeCopy;
    LightingWorld* world = nullptr;

    RecordingLightingOutputObject outputObject;
    bool refuseOutputs = false;
    bool refuseSystems = false;
    bool acceptSystems = true;
    bool acceptProbeSets = true;
    const void* systemDataGiven = nullptr;
    Hash128 lastSystemId{};
    Hash128 lastProbeSetId{};
    std::vector<LightingOutputDescriptor> descriptors;
    std::vector<SphericalHarmonics9*> probeOutputs;
    std::map<Hash128, LightingSystem*, Hash128Order> heldSystems;
    std::map<Hash128, LightingSystem*, Hash128Order> refusedSystems;
    std::map<Hash128, LightingProbeSet*, Hash128Order> heldProbeSets;
    bool inProgress = false;
    mutable int progressQueries = 0;
    std::function<void()> onStep;
};
