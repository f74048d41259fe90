#pragma once

// The memory manager and an object system with the entity, the transform and
// the benchmark components registered; made once per process.
void EnsureObjectSystem();
