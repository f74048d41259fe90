/*
 * Brings up the object system, the type registry and the message registry in one fixed order,
 * inside the initialiser of a function-local static. The first caller pays for it and later calls
 * do nothing, so each fixture can call it without knowing who came before.
 */
#pragma once

#include "app/ModuleInterfaces.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "registration/RegisterAllTypes.h"

// Every class registered and numbered, the message registry over them and the
// particle class's hooks run: once per benchmark program.
inline void EnsureParticleWorld()
{
    static const bool ready = []
    {
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // Registers the particle classes only if their id is still unknown, and before the id
        // tables are built.
        if (!FindTypeById(kParticleSystemClassId))
            RegisterParticleClasses();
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
