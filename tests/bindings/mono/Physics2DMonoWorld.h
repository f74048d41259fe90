#pragma once

// The 2D physics bindings over Mono: given a data folder whose scripts folder
// holds the engine assembly and the physics scripts' assembly and a started
// runtime, the object system with the 2D classes, the 2D module with its
// options in slot 16 and a running world, the 2D bindings registered (with
// the peer of the benchmarks) and a script manager whose class maps give
// native objects their wrappers. Torn down in reverse.

#include "MonoScriptWorld.h"

#include "app/FrameHooks.h"
#include "object/ManagerTable.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "bindings/Physics2DBindings.h"
#include "object/types/TypeRegistry.h"

#include <filesystem>

constexpr const char* kPhysics2DScriptTestAssemblyName = "PhysicsScriptTests.dll";

class Physics2DMonoWorld : public MonoScriptWorld
{
public:
    explicit Physics2DMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kPhysics2DOptionsClassId))
            RegisterPhysics2DClasses();
        InitTypes(&CreatePhysics2DModuleInterface);
        options = Make<Physics2DOptions>();
        options->Reset();
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
        SetWorldRunning(true);

        InstallPhysics2DScriptBindings();
        RegisterPhysics2DScriptBindings();

        LoadScripts(kPhysics2DScriptTestAssemblyName);
    }
    ~Physics2DMonoWorld()
    {
        DestroyRoots();
        SetManager(kPhysics2DOptionsSlot, nullptr);
        DestroyObjectWithChecks(options, true);
        SetWorldRunning(false);
        GetTypeRegistry()->CallCleanupHooks();
        DestroyPhysics2DModuleInterface();
    }

    Physics2DOptions* options = nullptr;
};
