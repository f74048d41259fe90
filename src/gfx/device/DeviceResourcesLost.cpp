#include "gfx/device/DeviceResourcesLost.h"

CallbackList& GetDeviceResourcesLostCallbacks()
{
    // Constant-initialised, so that registration from any static constructor finds it empty.
    static constinit CallbackList list;
    return list;
}

GraphicsLayerCallbackLists& GetGraphicsLayerCallbackLists()
{
    static constinit GraphicsLayerCallbackLists lists;
    return lists;
}
