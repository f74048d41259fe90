#pragma once

#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

// The top layer, the one the context makes: the copies of the current
// lights (a counted array of light handles) and the block-format object.
// Makes the contexts' worlds from now on (the world factory of the objects' folder).
void InstallRuntimeLightingWorldFactory();

class RuntimeLightingWorld : public ScheduledLightingWorld
{
public:
    // Null when the allocation fails.
    static RuntimeLightingWorld* Create(const LightingWorldCreation& creation);
    static void Destroy(RuntimeLightingWorld* world);

    explicit RuntimeLightingWorld(const LightingWorldCreation& creation);
    ~RuntimeLightingWorld() override;

    void Reset();
    // The light handle array: sized for the lights of A, B and C (the count
    // is stored; the storage grows only), then filled A, then B, then C.
    void SizeLightHandleArray();
    // The position after the last handle written.
    void** GatherLightHandles();
    void** LightArray() const { return m_LightArray; }
    void SetLightArray(void** handles) { m_LightArray = handles; }

private:
    void** m_LightArray = nullptr;
};
