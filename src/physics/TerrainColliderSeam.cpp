/*
 * Forwards scale queries to one stored function pointer; a later call with another hook replaces
 * it.
 */
#include "physics/TerrainColliderSeam.h"

namespace
{
TerrainColliderScaleFn s_Hook = nullptr;
}

void SetTerrainColliderScaleHook(TerrainColliderScaleFn hook)
{
    s_Hook = hook;
}

bool GetTerrainColliderScale(const Collider& collider, float& scaleX, float& scaleZ)
{
    return s_Hook && s_Hook(collider, scaleX, scaleZ);
}
