#include "particles/system/ParticleSystem.h"

// The bounds keep their last value until the bounds of the store are built.
void ParticleSystem::UpdateBounds()
{
}
