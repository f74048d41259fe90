#include "gfx/device/DeviceResourcesLost.h"
#include "object/types/TypeRegistry.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"

namespace
{
void NoCleanup() {}
} // namespace

void RegisterCanvasClasses()
{
    // Once per registry: a class registered twice would become its own ancestor.
    if (FindTypeById(kCanvasClassId))
        return;
    RegisterClass<CanvasElementRenderer>({kCanvasElementRendererClassId, "CanvasElementRenderer", "", false, false,
                                          &CanvasElementRenderer::InitType, nullptr, &NoCleanup});
    RegisterClass<Canvas>({kCanvasClassId, "Canvas", "", false, false, &Canvas::InitType, nullptr, &Canvas::CleanupType});
}
