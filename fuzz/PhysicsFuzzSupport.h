#pragma once

// Shared by the targets that read 3D physics components and wake them in a
// live scene: the object system with every class, the physics classes' hooks,
// the SDK started and a physics manager in its slot.

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"

#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"

// True once the scene exists; call it from the target's one-time set-up.
inline bool StartPhysicsSceneForFuzzing()
{
    QuietFuzzLog();
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterBuiltinFieldConverters();
    RegisterAllTypes();
    if (!FindTypeById(kPhysicsManagerClassId))
        RegisterPhysicsClasses();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    Transform::InitClass();
    PhysicsBody::InitType();
    Collider::InitType();
    GetMessageRegistry().BuildHandlerBits();
    StartPhysics();
    auto* manager = MakeFuzzObject<PhysicsManager>();
    SetManager(kPhysicsManagerSlot, manager);
    manager->WakeAfterLoad(0);
    return GetSdkScene() != nullptr;
}
