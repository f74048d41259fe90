/*
 * Connects script calls about the display's density, orientation and sleep time to the display
 * manager. The manager is fetched anew on each call and no state is kept here; without one,
 * getters return a fixed fallback and setters drop the value. One macro list produces the parallel
 * name and function arrays that RegisterScreenDisplayBindings passes on for registration.
 */
#include "bindings/ScreenDisplayBindings.h"

#include "app/SharedOperations.h"
#include "gfx/textures/DisplayManager.h"

// A result of 0 stands for an unknown density when there is no manager, so test it before dividing
// by it.
float ScreenGetDpi()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetDpi() : 0.0f;
}
int32_t ScreenGetOrientation()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetOrientation() : kScreenOrientationLandscapeLeft;
}
void ScreenSetOrientation(int32_t orientation)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetOrientation(orientation);
}
int32_t ScreenGetSleepTimeout()
{
    DisplayManager* manager = GetDisplayManager();
    return manager ? manager->GetSleepTimeout() : kSleepTimeoutNever;
}
void ScreenSetSleepTimeout(int32_t timeout)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetSleepTimeout(timeout);
}

// Shifts the wanted bit down to position 0 and masks it: with permissions 0b0101, Bit 2 gives 1
// and Bit 1 gives 0. Having no manager reads as not allowed.
template <int Bit> uint8_t ScreenGetOrientationAllowed()
{
    // Stops the build when Bit falls outside the permission mask.
    static_assert((1u << Bit) & kOrientationPermissionMask);
    DisplayManager* manager = GetDisplayManager();
    return ScriptBoolResult(manager && (manager->GetOrientationPermissions() >> Bit) & 1u);
}
// Sends a one-bit mask rather than the bit's index, so Bit 3 goes out as 8.
template <int Bit> void ScreenSetOrientationAllowed(uint8_t allowed)
{
    if (DisplayManager* manager = GetDisplayManager())
        manager->SetOrientationPermission(uint8_t(1u << Bit), ScriptBoolArgument(allowed));
}
// The template bodies live in this file and the header only declares them, so other files can link
// only against the instantiations listed here. A new bit needs its pair here as well as its rows
// in the table below.
template uint8_t ScreenGetOrientationAllowed<0>();
template uint8_t ScreenGetOrientationAllowed<1>();
template uint8_t ScreenGetOrientationAllowed<2>();
template uint8_t ScreenGetOrientationAllowed<3>();
template void ScreenSetOrientationAllowed<0>(uint8_t);
template void ScreenSetOrientationAllowed<1>(uint8_t);
template void ScreenSetOrientationAllowed<2>(uint8_t);
template void ScreenSetOrientationAllowed<3>(uint8_t);

namespace
{

// Each row keeps a name beside its function, so the two arrays built from the list cannot drift
// apart in order.
#define SCREEN_DISPLAY(X)                                                                                    \
    X("GannetCore.Screen::get_dpi", ScreenGetDpi)                                                            \
    X("GannetCore.Screen::get_autorotateToPortrait", ScreenGetOrientationAllowed<0>)                         \
    X("GannetCore.Screen::set_autorotateToPortrait", ScreenSetOrientationAllowed<0>)                         \
    X("GannetCore.Screen::get_autorotateToPortraitUpsideDown", ScreenGetOrientationAllowed<1>)               \
    X("GannetCore.Screen::set_autorotateToPortraitUpsideDown", ScreenSetOrientationAllowed<1>)               \
    X("GannetCore.Screen::get_autorotateToLandscapeLeft", ScreenGetOrientationAllowed<2>)                    \
    X("GannetCore.Screen::set_autorotateToLandscapeLeft", ScreenSetOrientationAllowed<2>)                    \
    X("GannetCore.Screen::get_autorotateToLandscapeRight", ScreenGetOrientationAllowed<3>)                   \
    X("GannetCore.Screen::set_autorotateToLandscapeRight", ScreenSetOrientationAllowed<3>)                   \
    X("GannetCore.Screen::get_orientation", ScreenGetOrientation)                                            \
    X("GannetCore.Screen::set_orientation", ScreenSetOrientation)                                            \
    X("GannetCore.Screen::get_sleepTimeout", ScreenGetSleepTimeout)                                          \
    X("GannetCore.Screen::set_sleepTimeout", ScreenSetSleepTimeout)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kScreenDisplayNames[] = {SCREEN_DISPLAY(BINDING_NAME) nullptr};
const void* const kScreenDisplayFunctions[] = {SCREEN_DISPLAY(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kScreenDisplayBindings = {kScreenDisplayNames, kScreenDisplayFunctions};

void RegisterScreenDisplayBindings()
{
    RegisterScriptBindingTable(kScreenDisplayBindings);
}
