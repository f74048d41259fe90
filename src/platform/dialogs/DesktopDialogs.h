#pragma once

#include "platform/dialogs/ConfigDialogSurface.h"

#include <string>

// Message boxes, modal dialogs and the start-up configuration dialog as
// windows of the desktop (GTK 3), for a run that has a display. Without GTK
// in the build, without a display or in a window-less run, they keep to
// standard error and the headless configuration dialog, and the run says so
// once.

// Installs the desktop presenter and front end when they can be had; the
// calling thread is the one that shows them (dialogs asked for on another
// thread go to standard error). Answers whether they were installed.
bool InstallDesktopDialogs(bool windowless);
// Gives the standard-error presenter and the headless front end back.
void UninstallDesktopDialogs();
// Uninstalls them for good, once every dialog is off the display (before a
// display server the run started goes away): GTK cannot be started twice in
// one process, so later installs fail.
void CloseDesktopDialogDisplay();
// Whether this build has the desktop dialogs at all.
bool HasDesktopDialogs();

// What the configuration dialog's key-capture prompt needs from the layers
// above it: the prompt's keys and mouse buttons become the key and button
// messages the platform input takes from the engine's own windows. The
// player's start-up fills the table; while an entry is empty the prompt
// hands nothing on.
struct DesktopDialogInputHooks
{
    // The virtual key of an X key symbol (0 for none), and whether it is
    // one Windows marks extended.
    int32_t (*virtualKeyFromKeySym)(unsigned long keysym, bool& extended) = nullptr;
    // A key message's lParam.
    intptr_t (*keyMessageLParam)(uint32_t scanCode, bool extended, bool previouslyDown, bool up,
                                 bool altHeld) = nullptr;
    // Hands one window message to the platform input.
    void (*deliverInputMessage)(uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
};
DesktopDialogInputHooks& GetDesktopDialogInputHooks();

// One open desktop dialog as a test drives it.
class DesktopDialog
{
public:
    virtual ~DesktopDialog() = default;
    virtual std::string GetTitle() = 0;
    // Every text the dialog shows, one a line, in the order shown.
    virtual std::string GetText() = 0;
    // The window is on the screen.
    virtual bool IsMapped() = 0;
    // Clicks the button of the result (1 OK, 2 Cancel); false without one.
    virtual bool Press(int result) = 0;
    // What a user does to the configuration dialog's controls; false for a
    // control this dialog does not have.
    virtual bool ChooseComboItem(int controlId, int index) = 0;
    virtual bool ToggleCheck(int controlId) = 0;
    virtual bool ChooseTab(int index) = 0;
    virtual bool DoubleClickCell(int controlId, int row, int column) = 0;
    // A key press and release (an X key symbol) or a click of a mouse
    // button (1 left, 2 middle, 3 right) on the open key-capture prompt, as
    // the desktop delivers it; false without a prompt.
    virtual bool TypeOnCapturePrompt(unsigned long keysym) = 0;
    virtual bool ClickOnCapturePrompt(int button) = 0;
    // The configuration dialog's controls as its procedure sees them; null
    // for any other dialog.
    virtual ConfigDialogSurface* GetConfigSurface() = 0;
};

// Called once each desktop dialog's window is mapped, and again with the
// configuration dialog once its key-capture prompt is. Null: nobody drives.
using DesktopDialogDriver = void (*)(DesktopDialog& dialog, void* context);
void SetDesktopDialogDriverForTesting(DesktopDialogDriver driver, void* context);
