#include "gfx/device/GraphicsCaps.h"

#include "core/containers/EventCallbackLists.h"

namespace {

// The event list that runs once a new device's capabilities are known.
constexpr int kCapsReadyList = 14;

} // namespace

GraphicsCaps& GetGraphicsCaps()
{
    static GraphicsCaps caps;
    return caps;
}

void GraphicsCaps::ComputeDerivedFlags()
{
    GetEventCallbackLists().lists[kCapsReadyList].Invoke();
}

void GraphicsCaps::ReleaseTexts()
{
    for (String* text : {&rendererName, &vendorName, &apiVersionText, &apiDescription, &driverVersionText})
        String().swap(*text);
}
