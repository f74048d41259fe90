/*
 * Plays a configuration dialog in memory. The event methods first change the stored control state
 * and then call the procedure directly, and the procedure answers by calling the surface methods,
 * which read and write the same maps. Start has to come first, because it stores the procedure
 * that the other events call. End merely records the result, which the headless run reads once its
 * events are done.
 */
#include "platform/dialogs/RecordingConfigDialog.h"

#include "platform/windows/TextConversion.h"

namespace
{

// Converts in two passes: the first call gets no buffer and reports the bytes needed, the second
// fills the string. A count of zero or less gives an empty string.
std::string ToUtf8(const uint16_t* text, size_t length)
{
    std::string utf8;
    const int needed = SystemWideToMultiByte(kCodePageUtf8, text, int(length), nullptr, 0);
    if (needed > 0)
    {
        utf8.resize(size_t(needed));
        SystemWideToMultiByte(kCodePageUtf8, text, int(length), utf8.data(), needed);
    }
    return utf8;
}

} // namespace

void RecordingConfigDialog::Start(ConfigDialogProcedure dialogProcedure)
{
    procedure = dialogProcedure;
    procedure(*this, kDialogMessageInit, 0, 0);
}

void RecordingConfigDialog::Click(int controlId)
{
    // OK and Cancel act as plain buttons; another id toggles its check state before the procedure
    // hears of the click. An id not seen before counts as unchecked, so its first click stores
    // true.
    if (controlId != kDialogResultOk && controlId != kDialogResultCancel)
        checks[controlId] = !IsChecked(controlId);
    procedure(*this, kDialogMessageCommand, DialogCommand(controlId, kButtonClicked), 0);
}

void RecordingConfigDialog::ChooseComboItem(int controlId, int index)
{
    // Stored before the message goes out, so a handler that asks for the selection gets the new
    // one.
    combos[controlId].selection = index;
    procedure(*this, kDialogMessageCommand, DialogCommand(controlId, kComboSelectionChanged), 0);
}

void RecordingConfigDialog::ChooseTab(int index)
{
    selectedTab = index;
    DialogNotification notification;
    notification.controlId = 1016;
    notification.code = kTabSelectionChanged;
    // The notification lives in this stack frame, so its address is valid only until the procedure
    // returns.
    procedure(*this, kDialogMessageNotify, 1016, intptr_t(reinterpret_cast<uintptr_t>(&notification)));
}

void RecordingConfigDialog::DoubleClickCell(int controlId, int row, int column)
{
    DialogNotification notification;
    notification.controlId = controlId;
    notification.code = kListDoubleClick;
    notification.row = row;
    notification.column = column;
    procedure(*this, kDialogMessageNotify, uintptr_t(controlId), intptr_t(reinterpret_cast<uintptr_t>(&notification)));
}

void RecordingConfigDialog::SetItemText(int controlId, const uint16_t* text, size_t length)
{
    texts[controlId] = ToUtf8(text, length);
}

void RecordingConfigDialog::SetTitle(const uint16_t* text, size_t length)
{
    title = ToUtf8(text, length);
}

void RecordingConfigDialog::MoveTo(int left, int top)
{
    rect.left = left;
    rect.top = top;
}

void RecordingConfigDialog::End(int dialogResult)
{
    ended = true;
    result = dialogResult;
}

bool RecordingConfigDialog::CreatePage(int index, int templateId, const char* name)
{
    if (index < 0)
        return false;
    // Pages may be created in any order: creating page 2 first leaves default, hidden pages at 0
    // and 1.
    if (size_t(index) >= pages.size())
        pages.resize(size_t(index) + 1);
    pages[size_t(index)] = Page{templateId, name ? name : "", false};
    return true;
}

void RecordingConfigDialog::DestroyPage(int index)
{
    // The slot is reset rather than erased, so the other pages keep their indices.
    if (index >= 0 && size_t(index) < pages.size())
        pages[size_t(index)] = Page();
}

void RecordingConfigDialog::ShowPage(int index, bool shown)
{
    if (index >= 0 && size_t(index) < pages.size())
        pages[size_t(index)].shown = shown;
}

DialogRect RecordingConfigDialog::GetControlRect(int controlId)
{
    const auto found = controlRects.find(controlId);
    return found == controlRects.end() ? DialogRect{0, 0, 0, 0} : found->second;
}

void RecordingConfigDialog::AddComboItem(int controlId, const char* utf8)
{
    combos[controlId].items.push_back(utf8 ? utf8 : "");
}

void RecordingConfigDialog::SelectComboItem(int controlId, int index)
{
    Combo& combo = combos[controlId];
    // An index outside the items clears the selection: with three items, 2 is kept and 3 becomes
    // -1.
    combo.selection = index >= 0 && size_t(index) < combo.items.size() ? index : -1;
}

int RecordingConfigDialog::GetComboSelection(int controlId)
{
    const auto found = combos.find(controlId);
    return found == combos.end() ? -1 : found->second.selection;
}

bool RecordingConfigDialog::IsChecked(int controlId)
{
    const auto found = checks.find(controlId);
    return found != checks.end() && found->second;
}

void RecordingConfigDialog::AddListColumn(int controlId, const char* title, int width)
{
    lists[controlId].columns.emplace_back(title ? title : "", width);
}

void RecordingConfigDialog::SetListCell(int controlId, int row, int column, const uint16_t* text, size_t length)
{
    lists[controlId].cells[{row, column}] = ToUtf8(text, length);
}

bool RecordingConfigDialog::OpenCapturePrompt(int, int, const char* prompt)
{
    promptOpen = true;
    prompts.push_back(prompt ? prompt : "");
    return true;
}

void RecordingConfigDialog::CloseCapturePrompt()
{
    promptOpen = false;
}

void RecordingConfigDialog::PumpCaptureMessages()
{
    if (onCapturePass)
        onCapturePass();
}

void RecordingConfigDialog::WaitForInput(int milliseconds)
{
    // Returns at once; the requested times are kept in call order.
    waits.push_back(milliseconds);
}

int HeadlessConfigDialogFrontEnd::Run(int, ConfigDialogProcedure procedure)
{
    RecordingConfigDialog dialog;
    dialog.Start(procedure);
    // The procedure may already have ended the dialog during the init message; its result then
    // stands and no click is sent.
    if (!dialog.ended)
        dialog.Click(kDialogResultOk);
    return dialog.ended ? dialog.result : kDialogResultOk;
}
