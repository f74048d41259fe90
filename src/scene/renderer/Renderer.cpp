/*
 * Defines the renderer base's transfer entries and registers its class.
 */
#include "scene/renderer/Renderer.h"

#include "types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(Renderer)

void RegisterRendererClass()
{
    RegisterClass<Renderer>({kRendererClassId, "Renderer", "", true});
}
