#pragma once

#include <cstddef>
#include <cstdint>

// Message boxes and modal dialogs. There is no dialog manager here: the
// presenter runs a dialog's procedure against a surface that keeps the
// controls' contents, and shows the result its own way. The default presenter
// writes to standard error; tests install one that records and answers.

// Message-box style of the error icon, and the buttons' results.
constexpr uint32_t kMessageBoxErrorStyle = 16;
constexpr int kDialogResultOk = 1;
constexpr int kDialogResultCancel = 2;
// Dialog messages.
constexpr uint32_t kDialogMessageInit = 272;
constexpr uint32_t kDialogMessageCommand = 273;
// The system's error icon.
constexpr int kSystemErrorIcon = 32513;

struct DialogRect
{
    int left, top, width, height;
};

// One open dialog as its procedure sees it.
class DialogSurface
{
public:
    virtual ~DialogSurface() = default;
    // UTF-16 text, length in units.
    virtual void SetItemText(int controlId, const uint16_t* text, size_t length) = 0;
    virtual void SetItemIcon(int controlId, int systemIcon) = 0;
    virtual DialogRect GetRect() = 0;
    // The owner's rectangle, or the desktop's when the dialog has no owner.
    virtual DialogRect GetOwnerOrDesktopRect() = 0;
    virtual void MoveTo(int left, int top) = 0;
    virtual void End(int result) = 0;
};

// Centres the dialog on its owner, or on the desktop without one.
void CenterDialogOnOwner(DialogSurface& dialog);

// Answers true when it handled the message.
using DialogProcedure = bool (*)(DialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    // Returns the button pressed.
    virtual int ShowMessageBox(const char* caption, const char* text, uint32_t style) = 0;
    // Runs a modal dialog of the template; returns what the procedure ended it with.
    virtual int RunModalDialog(int templateId, DialogProcedure procedure) = 0;
    // A plain message that waits until it is dismissed.
    virtual void ShowPausePrompt(const char* caption, const char* text) = 0;
};

// Null restores the standard-error presenter.
void SetDialogPresenter(DialogPresenter* presenter);
DialogPresenter& GetDialogPresenter();
// The standard-error presenter itself, which another presenter hands what it
// cannot show.
DialogPresenter& GetStandardErrorDialogPresenter();
