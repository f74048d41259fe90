#pragma once

class Collider;

// The terrain collider sits above this folder; it fills this hook at start-up
// so that the scene queries can read its two scale factors (world offset from
// the terrain's position to texture coordinate, along x and z).
using TerrainColliderScaleFn = bool (*)(const Collider& collider, float& scaleX, float& scaleZ);

void SetTerrainColliderScaleHook(TerrainColliderScaleFn hook);
// False, with the factors untouched, for a collider that is not a terrain
// collider (every collider while no hook is set).
bool GetTerrainColliderScale(const Collider& collider, float& scaleX, float& scaleZ);
