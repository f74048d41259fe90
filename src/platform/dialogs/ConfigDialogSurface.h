#pragma once

#include "platform/windows/DialogPresenter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The start-up configuration dialog as its procedure sees it: the dialog with
// its tab pages, combo boxes, check boxes, the input list, the banner picture
// and the key-capture prompt. A front end shows it (a desktop toolkit, or
// none: headless), and tests drive a recording surface.

// Dialog messages beside DialogPresenter's init and command.
constexpr uint32_t kDialogMessageNotify = 78;
// Command notifications (the high word of a command's wParam).
constexpr uint32_t kButtonClicked = 0;
constexpr uint32_t kComboSelectionChanged = 1;
// Notification codes: the tab selection changed, a double click.
constexpr int32_t kTabSelectionChanged = -551;
constexpr int32_t kListDoubleClick = -3;
// Extended style of the input list: full-row select and border select.
constexpr uint32_t kInputListExtendedStyle = 0x8020;

// What a notification message's lParam points to.
struct DialogNotification
{
    int32_t controlId = 0;
    int32_t code = 0;
    // The list cell of a double click.
    int32_t row = -1;
    int32_t column = -1;
};

// The wParam of a command message.
constexpr uintptr_t DialogCommand(int32_t controlId, uint32_t notification)
{
    return uintptr_t(uint32_t(controlId) & 0xFFFF) | (uintptr_t(notification & 0xFFFF) << 16);
}

// 32-bit RGBA rows, top row first.
struct BannerImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// The dialog's own parts (texts, rectangle, ending) are those of every dialog.
class ConfigDialogSurface : public DialogSurface
{
public:
    // The dialog.
    virtual void SetTitle(const uint16_t* text, size_t length) = 0;
    virtual void BringToForeground() = 0;

    // Tab pages: a tab item and a page made from a template, shown or hidden.
    virtual bool CreatePage(int index, int templateId, const char* name) = 0;
    virtual void DestroyPage(int index) = 0;
    virtual void SelectTab(int index) = 0;
    virtual int GetSelectedTab() = 0;
    virtual void ShowPage(int index, bool shown) = 0;

    // Any control by id.
    virtual void ShowControl(int controlId, bool shown) = 0;
    virtual void EnableControl(int controlId, bool enabled) = 0;
    virtual DialogRect GetControlRect(int controlId) = 0;
    virtual void SetControlRect(int controlId, const DialogRect& rect) = 0;
    virtual void SetPicture(int controlId, const BannerImage& image) = 0;

    virtual void ClearCombo(int controlId) = 0;
    virtual void AddComboItem(int controlId, const char* utf8) = 0;
    // -1 clears the selection.
    virtual void SelectComboItem(int controlId, int index) = 0;
    // -1 when nothing is selected.
    virtual int GetComboSelection(int controlId) = 0;

    virtual void SetChecked(int controlId, bool checked) = 0;
    virtual bool IsChecked(int controlId) = 0;

    // The list view: its client width, columns, rows and UTF-16 cells.
    virtual int GetListClientWidth(int controlId) = 0;
    virtual void SetListStyle(int controlId, uint32_t extendedStyle) = 0;
    virtual void AddListColumn(int controlId, const char* title, int width) = 0;
    virtual void SetListRowCount(int controlId, int rows) = 0;
    virtual void SetListCell(int controlId, int row, int column, const uint16_t* text, size_t length) = 0;

    // The key-capture prompt (template 109): a modeless child of the dialog
    // with its prompt text in control 1018, while the dialog is disabled.
    virtual bool OpenCapturePrompt(int templateId, int promptControlId, const char* prompt) = 0;
    virtual void CloseCapturePrompt() = 0;
    virtual void SetDialogEnabled(bool enabled) = 0;
    // Hands every waiting message of the prompt to its window and the platform
    // input; then waits up to the time for more input.
    virtual void PumpCaptureMessages() = 0;
    virtual void WaitForInput(int milliseconds) = 0;
};

// Answers true when it handled the message.
using ConfigDialogProcedure = bool (*)(ConfigDialogSurface& dialog, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam);

class ConfigDialogFrontEnd
{
public:
    virtual ~ConfigDialogFrontEnd() = default;
    // Runs the modal dialog of the template; returns the result the procedure
    // ended it with.
    virtual int Run(int templateId, ConfigDialogProcedure procedure) = 0;
};

// Null restores the default: the desktop's front end where one was built and
// a display is open, else the headless one, which fills the dialog and presses
// OK (the stored choices stand).
void SetConfigDialogFrontEnd(ConfigDialogFrontEnd* frontEnd);
ConfigDialogFrontEnd& GetConfigDialogFrontEnd();
