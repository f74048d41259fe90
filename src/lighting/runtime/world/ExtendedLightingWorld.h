#pragma once

#include "lighting/runtime/world/LightingWorld.h"

// The second layer: one owned extension object (the context's settings word 11).
class ExtendedLightingWorld : public LightingWorld
{
public:
    explicit ExtendedLightingWorld(const LightingWorldCreation& creation);
    ~ExtendedLightingWorld() override;

    LightingObject* Extension() const { return m_Extension; }

protected:
    LightingObject* m_Extension;
};
