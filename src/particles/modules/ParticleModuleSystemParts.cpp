// The modules' parts of a frame around the update job (the snapshots taken
// before it and dropped after it), their random re-seeding, the renderer
// shapes' source transform and what the analytic bounds ask of the modules. Least forms until each module's own step is
// built; the frame preparation and the completion already call them.

#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/store/ParticleArrays.h"

void TurbulenceModule::SeedRandom(uint32_t)
{
}

