#pragma once

// Shared by the targets that read the particle classes: the object system with
// every class and the particle classes numbered, once per process.

#include "FuzzSupport.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "registration/RegisterAllTypes.h"

inline bool StartParticleFuzzWorld()
{
    QuietFuzzLog();
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterBuiltinFieldConverters();
    RegisterAllTypes();
    if (!FindTypeById(kParticleSystemClassId))
        RegisterParticleClasses();
    GetTypeRegistry()->BuildIdTables();
    return true;
}
