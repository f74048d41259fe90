#include "physics/PhysicsQueryModule.h"

#include "core/memory/Allocation.h"

#include <new>

void CreatePhysicsQueryModuleInterface()
{
    void* block = OperatorNew(sizeof(PhysicsQueryModule));
    SetPhysicsQueryModule(block ? new (block) PhysicsQueryModule() : nullptr);
}

void DestroyPhysicsQueryModuleInterface()
{
    if (PhysicsQueryModuleInterface* module = GetPhysicsQueryModule())
    {
        module->~PhysicsQueryModuleInterface();
        OperatorDelete(module);
    }
    SetPhysicsQueryModule(nullptr);
}
