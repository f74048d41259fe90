/*
 * Registers the three canvas classes with the type registry and puts the script binding step into
 * the module's callback lists. Binding tables are first stored per family by index, and they reach
 * the script side only when the registerBindings list runs RegisterCanvasBindings. A table set
 * after that has run waits for its next run.
 */
#include "app/ModuleCallbacks.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasModule.h"

namespace
{
NativeMethodFamily s_BindingFamilies[kCanvasBindingFamilyCount];

void NoCleanup()
{
}
void NoModuleInterface()
{
}

// Added again on every call: a list never holds a callback twice.
void AddOnce(CallbackList& list, CallbackList::Function function)
{
    list.Unregister(function);
    list.Register(function, nullptr);
}
} // namespace

void SetCanvasScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    // An index outside 0 to kCanvasBindingFamilyCount - 1 is dropped silently, so no write lands
    // past the array.
    if (family >= 0 && family < kCanvasBindingFamilyCount)
        s_BindingFamilies[family].Set(names, functions);
}

void RegisterCanvasBindings()
{
    for (const NativeMethodFamily& family : s_BindingFamilies)
        family.Register();
}

void RegisterCanvasClasses()
{
    // Once per registry: a class registered twice would become its own ancestor.
    if (FindTypeById(kCanvasClassId))
        return;
    RegisterClass<CanvasElementRenderer>({kCanvasElementRendererClassId, "CanvasElementRenderer", "", false,
                                          false, &CanvasElementRenderer::InitType, nullptr, &NoCleanup});
    RegisterClass<CanvasElementGroup>({kCanvasElementGroupClassId, "CanvasElementGroup", "", false, false,
                                       &CanvasElementGroup::InitType, nullptr, &NoCleanup});
    // Canvas goes last because its id is the one the guard above looks up: finding it means the
    // other two are registered as well.
    RegisterClass<Canvas>(
        {kCanvasClassId, "Canvas", "", false, false, &Canvas::InitType, nullptr, &Canvas::CleanupType});
}

void RegisterModule_UiCanvas()
{
    RegisterCanvasClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    AddOnce(callbacks->registerBindings, &RegisterCanvasBindings);
    AddOnce(callbacks->createInterfaces, &NoModuleInterface);
    AddOnce(callbacks->destroyInterfaces, &NoModuleInterface);
}
