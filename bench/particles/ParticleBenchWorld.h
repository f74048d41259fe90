#pragma once

#include "app/ModuleInterfaces.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"

// Every class registered and numbered, the message registry over them and the
// particle class's hooks run (the physics classes among them, for the
// colliders particles meet): once per benchmark program. `registerMore` adds a
// program's further classes before the numbering.
inline void EnsureParticleWorld(void (*registerMore)() = nullptr)
{
    static const bool ready = [registerMore]
    {
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        if (!FindTypeById(kParticleSystemClassId))
            RegisterParticleClasses();
        // The world-collision benchmark's colliders.
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        if (registerMore)
            registerMore();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)ready;
}
