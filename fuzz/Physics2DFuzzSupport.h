#pragma once

// Shared by the targets that read 2D physics components and wake them in a
// running world: the object system with every class, the 2D module and its
// classes' hooks, and 2D options in their slot.

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"

#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/FieldConverters.h"

// True once the world exists; call it from the target's one-time set-up.
// registerMore adds classes the target needs beyond the 2D ones.
inline bool StartPhysics2DWorldForFuzzing(void (*registerMore)() = nullptr)
{
    QuietFuzzLog();
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterBuiltinFieldConverters();
    RegisterAllTypes();
    if (!FindTypeById(kPhysics2DOptionsClassId))
        RegisterPhysics2DClasses();
    if (registerMore)
        registerMore();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    CreatePhysics2DModuleInterface();
    GetTypeRegistry()->CallInitHooks();
    GetTypeRegistry()->CallPostInitHooks();
    GetMessageRegistry().BuildHandlerBits();
    auto* options = MakeFuzzObject<Physics2DOptions>();
    options->Reset();
    SetManager(kPhysics2DOptionsSlot, options);
    options->WakeAfterLoad(0);
    SetWorldRunning(true);
    return GetPhysics2DModule() != nullptr && GetB2World2D() != nullptr;
}
