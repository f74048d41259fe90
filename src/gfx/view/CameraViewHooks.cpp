/*
 * Every caller shares one table, whose hooks start out null.
 */
#include "gfx/view/CameraViewHooks.h"

CameraViewHooks& GetCameraViewHooks()
{
    static CameraViewHooks hooks;
    return hooks;
}
