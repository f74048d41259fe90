/*
 * Plugs the immediate GUI into the player's module system. Three callbacks register the script
 * bindings, create the module and destroy it; creation publishes the interface object, installs
 * the repaint and input hooks, then builds the manager, GUI states and developer console. The
 * interface object forwards each call to whichever of those exists at that moment, and destruction
 * takes the hooks out before the things behind them.
 */
#include "ui/imgui/ImmediateGuiModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "scene/script/GuiControlIdList.h"
#include "ui/imgui/AuthorizationPrompt.h"
#include "ui/imgui/DeveloperConsole.h"
#include "ui/imgui/GuiBindingTables.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiState.h"

#include <new>

namespace
{

// The interface: no fields, every operation reaches the manager and the
// states as they stand at the call.
class ImmediateGuiModuleImpl final : public ImmediateGuiModuleInterface
{
public:
    bool CallScriptGui(int32_t display, void* idList, int32_t withLayout, int32_t mode, ScriptMethod* method,
                       bool hasThis, int32_t instanceId) override
    {
        return CallGuiMethod(display, static_cast<ControlIdList*>(idList), withLayout, mode, method, hasThis,
                             instanceId);
    }
    void AddScript(ListNode& node, int32_t mask) override
    {
        (void)mask;
        // Without a manager the node is left unregistered.
        if (GuiManager* manager = GetGuiManager())
            manager->RegisterGuiBehaviour(node);
    }
    ScriptClass* GetGuiScriptClass() override { return EnsureGuiScriptMethods().behaviourClass; }
    uintptr_t ClearDeveloperConsole() override
    {
        DeveloperConsole* console = GetDeveloperConsole();
        if (console)
            console->Clear();
        // The console's address serves as the result, 0 when there is none.
        return reinterpret_cast<uintptr_t>(console);
    }
    void SetDeveloperConsoleVisible(bool visible) override
    {
        if (DeveloperConsole* console = GetDeveloperConsole())
            console->SetVisible(visible);
    }
    bool IsDeveloperConsoleVisible() override
    {
        const DeveloperConsole* console = GetDeveloperConsole();
        return console != nullptr && console->IsVisible();
    }
    int32_t RegisterScriptClass(ScriptClass* klass) override
    {
        int32_t mask = 0;
        // A null class, a failed query and a mask of -1 all end as 1, so the caller gets a usable
        // mask rather than an error code.
        if (klass == nullptr || !GetGuiScriptCalls().queryDisplayMask(klass, mask) || mask == -1)
            return 1;
        return mask;
    }
    ScriptClass* GetGuiStyleScriptClass() override { return FindGuiStyleScriptClass(); }
};

} // namespace

void RegisterImmediateGuiBindings()
{
    for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
        RegisterGuiBindingTable(GetGuiBindingTable(i));
}

void CreateImmediateGuiModule()
{
    // A second create keeps the first.
    if (dynamic_cast<ImmediateGuiModuleImpl*>(GetImmediateGuiModule()) != nullptr)
        return;
    // Nothing has been hooked or published yet, so a failed allocation leaves everything as it
    // was.
    ImmediateGuiModuleImpl* module = NewGuiObject<ImmediateGuiModuleImpl>();
    if (module == nullptr)
        return;
    SetImmediateGuiModule(module);
    GetFrameHookTable().subHooks.guiRepaint = &RepaintGuiDisplay;
    SetFrameHook(kImmediateGuiInputHookSlot, &ProcessQueuedInputEventsHook);
    CreateGuiManager();
    CreateGuiStates();
    CreateDeveloperConsole();
    RegisterGuiScriptMethodReload();
    // While a script waits for the user's authorization, the prompt takes every GUI event.
    SetGuiPromptQuery(&GetAuthorizationPromptBehaviour);
}

void DestroyImmediateGuiModule()
{
    // The cast gives null when no interface is set or it is of another class, so a second destroy
    // does nothing.
    ImmediateGuiModuleImpl* module = dynamic_cast<ImmediateGuiModuleImpl*>(GetImmediateGuiModule());
    if (module == nullptr)
        return;
    // A hook is cleared only if it still points at this module's function; one that has since been
    // replaced by someone else stays in place.
    if (GetFrameHookTable().subHooks.guiRepaint == &RepaintGuiDisplay)
        GetFrameHookTable().subHooks.guiRepaint = nullptr;
    if (GetFrameHook(kImmediateGuiInputHookSlot) == &ProcessQueuedInputEventsHook)
        SetFrameHook(kImmediateGuiInputHookSlot, nullptr);
    // The query is removed along with the hooks, before the GUI states are destroyed.
    SetGuiPromptQuery(nullptr);
    DestroyDeveloperConsole();
    DestroyGuiStates();
    DestroyGuiManager();
    ForgetGuiScriptMethods();
    DeleteGuiObject(module);
    SetImmediateGuiModule(nullptr);
}

void RegisterModule_ImmediateGui()
{
    // Only registers the three functions; they run when the module system fires each callback.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterImmediateGuiBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateImmediateGuiModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyImmediateGuiModule, nullptr);
}
