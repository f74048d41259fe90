#pragma once

#include "gfx/materials/Material.h"

// A material whose textures a generator makes. So far it has no generator
// settings of its own: a copy for an owner is a generated material again.
class GeneratedMaterial : public Material
{
    GANNET_CLASS(GeneratedMaterial, Material)
public:
    GeneratedMaterial(MemoryCategory category, int32_t creationMode);

    static void Register();
    // A new registered generated material, reset and woken as made in code;
    // the caller sets name, shader, owner, state and saved properties.
    static Material* CreateCopyForInstance(Material& source);
};

// Hands the material layer the routine that copies generated materials (a
// start-up record of this library does it).
void InstallGeneratedMaterialCopyHook();
