#pragma once

#include "object/types/SceneObject.h"

#include <cstdint>


// The precomputed-lighting manager and its preview controller are optional
// singletons: the lighting module installs them when it starts. Until then
// every accessor answers none and callers give neutral results.
class PrecomputedLightingManager
{
public:
    static constexpr int kCachedIndexCount = 4;

    virtual ~PrecomputedLightingManager() = default;

    virtual int32_t RendererOperation(SceneObject* renderer, void* pointer) = 0;
    virtual int32_t ObjectOperation(InstanceId object) = 0;
    // Four floats for the object.
    virtual void QueryObject(InstanceId object, float* out) = 0;
    // Resets every per-system record.
    virtual void ResetSystems() = 0;
    virtual void ResetAll() = 0;

    void ResetCachedIndices()
    {
        for (int32_t& index : m_CachedIndices)
            index = -1;
    }
    int32_t GetCachedIndex(int i) const { return m_CachedIndices[i]; }
    bool GetFlag() const { return m_Flag != 0; }
    void SetFlag(bool value) { m_Flag = value ? 1 : 0; }

private:
    uint8_t m_Flag = 0;
    int32_t m_CachedIndices[kCachedIndexCount] = {-1, -1, -1, -1};
};

// Null while the lighting module has installed none.
PrecomputedLightingManager* GetPrecomputedLightingManager();
bool HasPrecomputedLightingManager();
void SetPrecomputedLightingManager(PrecomputedLightingManager* manager);
