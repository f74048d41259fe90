#include "physics/SurfaceMaterial.h"

GANNET_DEFINE_TRANSFER_ENTRIES(SurfaceMaterial)

void SurfaceMaterial::ReleaseSdkMaterial()
{
}

void SurfaceMaterial::CopyToSdkMaterial(PhysicsMaterial& material) const
{
    (void)material;
}
