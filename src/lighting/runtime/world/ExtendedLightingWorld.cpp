/*
 * Takes over the extension object from the creation record and releases it on destruction.
 */
#include "lighting/runtime/world/ExtendedLightingWorld.h"

ExtendedLightingWorld::ExtendedLightingWorld(const LightingWorldCreation& creation)
    : LightingWorld(creation), m_Extension(creation.extension)
{
}

ExtendedLightingWorld::~ExtendedLightingWorld()
{
    LightingObject::Release(m_Extension);
}
