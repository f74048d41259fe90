#pragma once

#include "math/AABB.h"

class Entity;

// The bounds of the entity's renderer in the space of the transform the
// renderer draws with (for an ordinary renderer, its entity's local space).
// False, with the invalid bounds in out, when the entity has no renderer or
// the renderer's bounds are invalid.
bool GetRendererWorldBounds(Entity& entity, AABB& out);
