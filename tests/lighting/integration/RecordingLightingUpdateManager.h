#pragma once

#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <functional>
#include <string>
#include <vector>

// Records the manager's calls in order, with what they were given.
class RecordingLightingUpdateManager : public LightingUpdateManager
{
public:
    void Step() override
    {
        calls.push_back("Step");
        if (onStep)
            onStep();
    }
    bool IsUpdateInProgress() const override
    {
        ++progressQueries;
        return inProgress;
    }
    void FinishPendingWork() override { calls.push_back("FinishPendingWork"); }
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void SetUpdateSettings(const LightingUpdateSettings* settings) override
    {
        calls.push_back("SetUpdateSettings");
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
        if (cube)
            cubeCopy.assign(cube, cube + resolution * resolution * 24);
    }
    void AfterEnvironmentUpdate() override { calls.push_back("AfterEnvironmentUpdate"); }
    LightingWorld* GetWorld() override { return world; }
    void Destroy() override { calls.push_back("Destroy"); }

    std::vector<std::string> calls;
    const LightingUpdateSettings* settingsGiven = nullptr;
    LightingUpdateSettings settingsCopy;
    std::vector<Hash128> removedLights;
    Hash128 environmentIdGiven{};
    int32_t resolutionGiven = 0;
    const float* cubeGiven = nullptr;
    std::vector<float> cubeCopy;
    LightingWorld* world = nullptr;
    bool inProgress = false;
    mutable int progressQueries = 0;
    std::function<void()> onStep;
};
