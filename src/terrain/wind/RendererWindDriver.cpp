#include "terrain/wind/RendererWindDriver.h"

#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(RendererWindDriver)

void RegisterRendererWindDriverClass()
{
    if (!FindTypeById(kRendererWindDriverClassId))
        RegisterClass<RendererWindDriver>({kRendererWindDriverClassId, "RendererWindDriver", "", false, false,
                                           &RendererWindDriver::InitClass});
}
