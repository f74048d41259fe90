#pragma once

// The particle bindings over Mono: given a data folder whose scripts folder
// holds the engine assembly and the physics scripts' assembly and a started
// runtime, the object system with the particle classes, the particle bindings
// and the gradient bindings (the module handles' gradients make managed
// gradients) registered, and the scripts loaded.

#include "MonoScriptWorld.h"

#include "bindings/GradientBindings.h"
#include "bindings/KeyframeCurveBindings.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"

#include <filesystem>

class ParticleMonoWorld : public MonoScriptWorld
{
public:
    explicit ParticleMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kParticleSystemClassId))
            RegisterParticleClasses();
        InitTypes();
        RegisterScriptBindingTable(kParticleScriptBindings);
        RegisterScriptBindingTable(kGradientBindings);
        RegisterKeyframeCurveBindings();
        LoadScripts("PhysicsScriptTests.dll");
    }
    ~ParticleMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};
