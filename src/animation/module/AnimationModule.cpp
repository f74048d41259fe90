#include "animation/module/AnimationModule.h"

#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "app/ModuleCallbacks.h"

void RegisterModule_Animation()
{
    RegisterCharacterRig();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Once in the lists whoever registers again (a test's fresh type registry).
    callbacks->createInterfaces.Unregister(&BuildRigNameLists);
    callbacks->destroyInterfaces.Unregister(&DestroyRigNameLists);
    // The slot and degree-of-freedom names live while the interfaces do.
    callbacks->createInterfaces.Register(&BuildRigNameLists, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyRigNameLists, nullptr);
}
