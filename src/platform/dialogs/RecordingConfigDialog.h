#pragma once

#include "platform/dialogs/ConfigDialogSurface.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A configuration dialog without a window: it keeps what the procedure puts
// into the controls and fires the clicks, selections and double clicks a user
// would. The headless front end runs the dialog on it; tests drive it.
class RecordingConfigDialog : public ConfigDialogSurface
{
public:
    struct Combo
    {
        std::vector<std::string> items;
        int selection = -1;
    };
    struct ListView
    {
        uint32_t extendedStyle = 0;
        std::vector<std::pair<std::string, int>> columns;
        int rows = 0;
        std::map<std::pair<int, int>, std::string> cells;
    };
    struct Page
    {
        int templateId = 0;
        std::string name;
        bool shown = false;
    };

    // Sends the init message; the procedure then answers the fired events.
    void Start(ConfigDialogProcedure procedure);
    void Click(int controlId);
    void ChooseComboItem(int controlId, int index);
    void ChooseTab(int index);
    void DoubleClickCell(int controlId, int row, int column);

    // ConfigDialogSurface
    void SetItemText(int controlId, const uint16_t* text, size_t length) override;
    void SetItemIcon(int, int) override {}
    void SetTitle(const uint16_t* text, size_t length) override;
    DialogRect GetRect() override { return rect; }
    DialogRect GetOwnerOrDesktopRect() override { return ownerRect; }
    void MoveTo(int left, int top) override;
    void BringToForeground() override { ++foregroundCount; }
    void End(int result) override;
    bool CreatePage(int index, int templateId, const char* name) override;
    void DestroyPage(int index) override;
    void SelectTab(int index) override { selectedTab = index; }
    int GetSelectedTab() override { return selectedTab; }
    void ShowPage(int index, bool shown) override;
    void ShowControl(int controlId, bool shown) override { hidden[controlId] = !shown; }
    void EnableControl(int controlId, bool enabled) override { disabled[controlId] = !enabled; }
    DialogRect GetControlRect(int controlId) override;
    void SetControlRect(int controlId, const DialogRect& r) override { controlRects[controlId] = r; }
    void SetPicture(int controlId, const BannerImage& image) override { pictures[controlId] = image; }
    void ClearCombo(int controlId) override { combos[controlId] = Combo(); }
    void AddComboItem(int controlId, const char* utf8) override;
    void SelectComboItem(int controlId, int index) override;
    int GetComboSelection(int controlId) override;
    void SetChecked(int controlId, bool checked) override { checks[controlId] = checked; }
    bool IsChecked(int controlId) override;
    int GetListClientWidth(int) override { return listClientWidth; }
    void SetListStyle(int controlId, uint32_t extendedStyle) override { lists[controlId].extendedStyle = extendedStyle; }
    void AddListColumn(int controlId, const char* title, int width) override;
    void SetListRowCount(int controlId, int rows) override { lists[controlId].rows = rows; }
    void SetListCell(int controlId, int row, int column, const uint16_t* text, size_t length) override;
    bool OpenCapturePrompt(int templateId, int promptControlId, const char* prompt) override;
    void CloseCapturePrompt() override;
    void SetDialogEnabled(bool enabled) override { dialogEnabled = enabled; }
    void PumpCaptureMessages() override;
    void WaitForInput(int milliseconds) override;

    // What the procedure made of the dialog.
    ConfigDialogProcedure procedure = nullptr;
    std::string title;
    std::map<int, std::string> texts;
    DialogRect rect = {0, 0, 400, 300};
    DialogRect ownerRect = {0, 0, 1920, 1080};
    int foregroundCount = 0;
    bool ended = false;
    int result = 0;
    std::vector<Page> pages;
    int selectedTab = -1;
    std::map<int, bool> hidden;
    std::map<int, bool> disabled;
    std::map<int, DialogRect> controlRects;
    std::map<int, BannerImage> pictures;
    std::map<int, Combo> combos;
    std::map<int, bool> checks;
    std::map<int, ListView> lists;
    int listClientWidth = 320;
    bool dialogEnabled = true;
    // The open prompt (template and text) and every prompt shown.
    bool promptOpen = false;
    std::vector<std::string> prompts;
    std::vector<int> waits;
    // Called on every pump and every wait of a key capture: a test presses
    // its keys there.
    std::function<void()> onCapturePass;
};

// The headless front end: fills the dialog and presses OK.
class HeadlessConfigDialogFrontEnd : public ConfigDialogFrontEnd
{
public:
    int Run(int templateId, ConfigDialogProcedure procedure) override;
};
