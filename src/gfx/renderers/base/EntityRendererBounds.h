#pragma once

#include "math/AABB.h"

class Entity;

// The world bounds of the entity's first renderer; false, with out the invalid
// AABB, when it has none or its bounds are invalid.
bool GetEntityRendererBounds(Entity& entity, AABB& out);
