#include "shell/screen/StartupConfigDialog.h"

#include "app/CommandLineOptions.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/memory/DynamicArray.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "core/text/UnicodeConversion.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "input/InputManager.h"
#include "platform/dialogs/BannerBitmap.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/MonitorTable.h"
#include "shell/ProgramEntry.h"
#include "shell/screen/WindowedStartup.h"
#include "shell/screen/WindowsScreenManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr int kEscapeKeyCode = 27;
constexpr int32_t kLeftMouseKeyCode = kFirstMouseButtonKeyCode;
constexpr const char* kMouseButtonNames[3] = {"Left Button", "Right Button", "Middle Button"};
// The suffixes of the binding preferences, in binding order.
constexpr const char* kBindingSuffixes[6] = {" Positive Button", " Negative Button", " Alt Positive Button",
                                             " Alt Negative Button", " Joystick Axis", " Joystick Number"};
constexpr int kPageTemplates[2] = {kGraphicsPageTemplate, kInputPageTemplate};
constexpr const char* kPageNames[3] = {"Graphics", "Input", nullptr};

ConfigDialogPages s_Pages;
ResolutionChoice s_Choice;
DynamicArray<int32_t> s_IndexMap(MemoryCategory::Default);
BannerImage s_Banner;

int32_t CurrentQualityLevel()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels ? levels->GetCurrentLevelIndex() : 0;
}

int32_t QualityLevelCount()
{
    const QualityLevels* levels = GetQualityLevels();
    return levels ? int32_t(levels->GetLevelNames().size()) : 0;
}

void SetUtf16Cell(ConfigDialogSurface& dialog, int32_t row, int32_t column, const String& utf8)
{
    Utf16Array units(MemoryCategory::Temporary);
    StringToUtf16Array(utf8, units);
    dialog.SetListCell(kConfigInputListControl, row, column, units.data(), units.size());
}

void SetUtf16Title(ConfigDialogSurface& dialog, const String& utf8)
{
    Utf16Array units(MemoryCategory::Temporary);
    StringToUtf16Array(utf8, units);
    dialog.SetTitle(units.data(), units.size());
}

void Resolutions(DisplayList<Resolution>& list, int32_t& desktopWidth, int32_t& desktopHeight)
{
    list.clear();
    desktopWidth = desktopHeight = 0;
    if (WindowsScreenManager* manager = GetWindowsScreenManager())
    {
        manager->GetResolutions(list, 0, 0);
        desktopWidth = manager->screen.desktopWidth;
        desktopHeight = manager->screen.desktopHeight;
    }
}

// A whole decimal integer in int range; anything else is no number.
bool ParseDecimal(const String& text, int32_t& out)
{
    const char* begin = text.c_str();
    if (*begin == '\0')
        return false;
    const char* digits = (*begin == '-' || *begin == '+') ? begin + 1 : begin;
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    if (errno != 0 || !end || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    out = int32_t(value);
    return true;
}

void StoreButtonPreferences(const InputAxis& axis)
{
    for (int32_t b = kBindingPositive; b <= kBindingAltNegative; ++b)
        RegistryPreferences::SetString(InputBindingPreferenceName(axis.GetName(), b),
                                       String(GetKeyName(axis.GetButton(b))));
}

String JoystickCellText(const InputAxis& axis)
{
    return FormatString("Axis %d, joystick %d", int(axis.axis + 1), int(axis.joystickNumber));
}

// The axis row that moved furthest from the snapshot beyond the threshold.
bool FindChangedJoystickAxis(const InputManager& input, const std::vector<float>& snapshot, int32_t& joystick,
                             int32_t& axis)
{
    float furthest = kJoystickCaptureThreshold;
    bool found = false;
    // Row 0 merges every controller; a binding names one.
    for (int32_t row = 1; row < input.GetJoystickRowCount(); ++row)
    {
        for (int32_t a = 0; a < kControllerAxisCount; ++a)
        {
            const float moved = std::fabs(input.GetJoystickAxis(row, a) - snapshot[size_t(row * kControllerAxisCount + a)]);
            if (moved > furthest)
            {
                furthest = moved;
                joystick = row;
                axis = a;
                found = true;
            }
        }
    }
    return found;
}

void StoreChoiceForMode(bool fullScreen, int32_t width, int32_t height)
{
    if (fullScreen)
    {
        s_Choice.fullScreenWidth = width;
        s_Choice.fullScreenHeight = height;
    }
    else
    {
        s_Choice.windowedWidth = width;
        s_Choice.windowedHeight = height;
    }
}

void InitialiseDialog(ConfigDialogSurface& dialog)
{
    s_Pages.Create(dialog, kPageTemplates, kPageNames, 0, StartupConfigDialogProc);
    CenterDialogOnOwner(dialog);
    dialog.BringToForeground();

    if (!s_Banner.IsEmpty())
    {
        const DialogRect control = dialog.GetControlRect(kConfigBannerControl);
        s_Banner = ScaleBannerToHeight(s_Banner, control.height);
        if (!s_Banner.IsEmpty())
        {
            dialog.SetPicture(kConfigBannerControl, s_Banner);
            if (control.width > s_Banner.width || control.height > s_Banner.height)
                dialog.SetControlRect(kConfigBannerControl,
                                      {control.left + (control.width - s_Banner.width) / 2,
                                       control.top + (control.height - s_Banner.height) / 2, s_Banner.width,
                                       s_Banner.height});
        }
    }

    const ApplicationSettings* settings = GetApplicationSettings();
    SetUtf16Title(dialog, (settings ? settings->titleName : String()) + kConfigTitleSuffix);

    const bool full =
        RegistryPreferences::GetInt(kFullScreenPreference, settings && settings->startFullScreen ? 1 : 0) != 0;
    FillResolutionList(dialog, full);
    FillQualityList(dialog);
    const int32_t quality = RegistryPreferences::GetInt(kQualityPreference, CurrentQualityLevel());
    dialog.SelectComboItem(kConfigQualityControl, quality < 0 ? 0 : std::min(quality, QualityLevelCount() - 1));
    FillMonitorList(dialog);
    dialog.SetChecked(kConfigWindowedControl, !full);

    const bool stereo = RegistryPreferences::GetInt(kStereoPreference, 1) != 0;
    if (IsStereoOutputAvailable())
        dialog.SetChecked(kConfigStereoControl, stereo);
    else
        dialog.ShowControl(kConfigStereoControl, false);

    // Key capture reads the keyboard and the joysticks through it.
    if (void* window = GetShellState().mainWindow; window && !HasPlatformInput())
        CreatePlatformInput(window);
    FillInputList(dialog);
}

void ConfirmDialog(ConfigDialogSurface& dialog)
{
    const int selected = dialog.GetComboSelection(kConfigResolutionControl);
    if (selected >= 0 && uint32_t(selected) < s_IndexMap.size())
    {
        DisplayList<Resolution> list;
        int32_t desktopWidth = 0, desktopHeight = 0;
        Resolutions(list, desktopWidth, desktopHeight);
        const int32_t index = s_IndexMap.data()[selected];
        if (index >= 0 && size_t(index) < list.size())
        {
            RegistryPreferences::SetInt(kScreenWidthPreference, list[size_t(index)].width);
            RegistryPreferences::SetInt(kScreenHeightPreference, list[size_t(index)].height);
        }
    }
    const int quality = dialog.GetComboSelection(kConfigQualityControl);
    RegistryPreferences::SetInt(kQualityPreference,
                                quality < 0 || quality >= QualityLevelCount() ? CurrentQualityLevel() : quality);
    RegistryPreferences::SetInt(kFullScreenPreference, dialog.IsChecked(kConfigWindowedControl) ? 0 : 1);
    if (GetGraphicsCaps().stereoMode1Support != 0)
        RegistryPreferences::SetInt(kStereoPreference, dialog.IsChecked(kConfigStereoControl) ? 1 : 0);
    const int monitor = dialog.GetComboSelection(kConfigMonitorControl);
    if (monitor >= 0)
        RegistryPreferences::SetInt(kMonitorPreference, monitor);
    s_Pages.Destroy();
    dialog.End(kDialogResultOk);
}

void HandleCommand(ConfigDialogSurface& dialog, int32_t control, uint32_t notification)
{
    if (control == kDialogResultOk)
    {
        ConfirmDialog(dialog);
        return;
    }
    if (control == kDialogResultCancel)
    {
        s_Pages.Destroy();
        dialog.End(kDialogResultCancel);
        return;
    }
    if (control == kConfigWindowedControl && notification == kButtonClicked)
    {
        FillResolutionList(dialog, !dialog.IsChecked(kConfigWindowedControl));
        return;
    }
    if (notification != kComboSelectionChanged)
        return;
    if (control == kConfigResolutionControl)
    {
        const int selected = dialog.GetComboSelection(kConfigResolutionControl);
        DisplayList<Resolution> list;
        int32_t desktopWidth = 0, desktopHeight = 0;
        Resolutions(list, desktopWidth, desktopHeight);
        if (selected < 0 || uint32_t(selected) >= s_IndexMap.size())
            return;
        const int32_t index = s_IndexMap.data()[selected];
        if (index < 0 || size_t(index) >= list.size())
            return;
        StoreChoiceForMode(false, list[size_t(index)].width, list[size_t(index)].height);
        StoreChoiceForMode(true, list[size_t(index)].width, list[size_t(index)].height);
    }
    else if (control == kConfigMonitorControl)
    {
        // The mode list follows the monitor, so the choice is stored at once.
        RegistryPreferences::SetInt(kMonitorPreference, dialog.GetComboSelection(kConfigMonitorControl));
        FillResolutionList(dialog, !dialog.IsChecked(kConfigWindowedControl));
    }
}

} // namespace

ConfigDialogPages& GetConfigDialogPages()
{
    return s_Pages;
}

ResolutionChoice& GetResolutionChoice()
{
    return s_Choice;
}

const int32_t* GetResolutionIndexMap(int32_t& count)
{
    count = int32_t(s_IndexMap.size());
    return s_IndexMap.data();
}

void ResetConfigurationDialog()
{
    s_Pages = ConfigDialogPages();
    s_Choice = ResolutionChoice();
    s_IndexMap.Free();
    s_Banner = BannerImage();
}

void ConfigDialogPages::Create(ConfigDialogSurface& dialog, const int* templates, const char* const* names,
                               int32_t selected, ConfigDialogProcedure forward)
{
    tabControl = &dialog;
    pageTemplates = templates;
    pageNames = names;
    forwardProc = forward;
    pageCount = 0;
    while (names && names[pageCount])
        ++pageCount;
    for (int32_t j = 0; j < pageCount; ++j)
        dialog.CreatePage(j, templates[j], names[j]);
    shownIndex = selected >= 0 && selected < pageCount ? selected : 0;
    dialog.SelectTab(shownIndex);
    for (int32_t j = 0; j < pageCount; ++j)
        dialog.ShowPage(j, j == shownIndex);
    shownPage = shownIndex;
}

void ConfigDialogPages::Destroy()
{
    if (tabControl)
    {
        for (int32_t j = 0; j < pageCount; ++j)
            tabControl->DestroyPage(j);
    }
    tabControl = nullptr;
    pageCount = 0;
    shownPage = shownIndex = -1;
}

void ConfigDialogPages::OnNotify(const DialogNotification& notification)
{
    if (!tabControl || notification.code != kTabSelectionChanged)
        return;
    const int selected = tabControl->GetSelectedTab();
    if (selected < 0 || selected >= pageCount)
        return;
    if (shownIndex >= 0)
        tabControl->ShowPage(shownIndex, false);
    tabControl->ShowPage(selected, true);
    shownIndex = selected;
    shownPage = selected;
}

int ConfigDialogPages::GetPage(int32_t index) const
{
    return index >= 0 && index < pageCount ? index : -1;
}

bool StartupConfigDialogProc(ConfigDialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case kDialogMessageInit:
        InitialiseDialog(dialog);
        return true;
    case kDialogMessageCommand:
        HandleCommand(dialog, int32_t(wParam & 0xFFFF), uint32_t((wParam >> 16) & 0xFFFF));
        return true;
    case kDialogMessageNotify:
    {
        const auto* notification = reinterpret_cast<const DialogNotification*>(uintptr_t(lParam));
        if (!notification)
            return false;
        if (notification->code == kTabSelectionChanged)
            s_Pages.OnNotify(*notification);
        else if (notification->controlId == kConfigInputListControl && notification->code == kListDoubleClick &&
                 (notification->column == 1 || notification->column == 2))
            EditInputBinding(dialog, notification->row, notification->column == 2);
        return true;
    }
    default:
        return false;
    }
}

int32_t RunConfigurationDialog()
{
    LoadInputBindingPreferences();
    const String banner = JoinPath(GetDataFolder(), String(kConfigBannerFileName));
    LoadBannerBitmap(banner.c_str(), s_Banner);
    const int32_t result = GetConfigDialogFrontEnd().Run(kConfigDialogTemplate, StartupConfigDialogProc);
    s_Banner = BannerImage();
    return result;
}

void FillResolutionList(ConfigDialogSurface& dialog, bool fullScreen)
{
    s_IndexMap.ResizeUninitialized(0);
    DisplayList<Resolution> all;
    int32_t desktopWidth = 0, desktopHeight = 0;
    Resolutions(all, desktopWidth, desktopHeight);
    dialog.ClearCombo(kConfigResolutionControl);
    DisplayList<Resolution> listed;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const Resolution& r = all[i];
        if (!fullScreen && i != 0 && !(r.width < desktopWidth && r.height < desktopHeight))
            continue;
        const String label = FormatString("%d x %d%s", int(r.width), int(r.height), r.height > r.width ? " (portrait)" : "");
        dialog.AddComboItem(kConfigResolutionControl, label.c_str());
        listed.push_back(r);
        s_IndexMap.PushBack(int32_t(i));
    }

    int32_t wantedWidth = 0, wantedHeight = 0;
    if (s_Choice.initialised)
    {
        const bool windowed = dialog.IsChecked(kConfigWindowedControl);
        wantedWidth = windowed ? s_Choice.windowedWidth : s_Choice.fullScreenWidth;
        wantedHeight = windowed ? s_Choice.windowedHeight : s_Choice.fullScreenHeight;
    }
    else
    {
        const ApplicationSettings* settings = GetApplicationSettings();
        wantedWidth = RegistryPreferences::GetInt(kScreenWidthPreference, settings ? settings->startWidth : 0);
        wantedHeight = RegistryPreferences::GetInt(kScreenHeightPreference, settings ? settings->startHeight : 0);
    }
    int32_t width = 0, height = 0;
    const int32_t closest =
        DisplayManager::FindClosestResolution(listed.data(), int32_t(listed.size()), wantedWidth, wantedHeight, width, height);
    dialog.SelectComboItem(kConfigResolutionControl, closest);
    if (closest < 0)
        return;
    if (!s_Choice.initialised)
    {
        StoreChoiceForMode(false, width, height);
        StoreChoiceForMode(true, width, height);
    }
    else
    {
        StoreChoiceForMode(fullScreen, width, height);
    }
    s_Choice.initialised = 1;
}

void FillQualityList(ConfigDialogSurface& dialog)
{
    dialog.ClearCombo(kConfigQualityControl);
    if (const QualityLevels* levels = GetQualityLevels())
    {
        for (const String& name : levels->GetLevelNames())
            dialog.AddComboItem(kConfigQualityControl, name.c_str());
    }
}

void FillMonitorList(ConfigDialogSurface& dialog)
{
    dialog.ClearCombo(kConfigMonitorControl);
    const int32_t count = GetMonitorCount();
    int32_t leftmost = 0;
    for (int32_t i = 0; i < count; ++i)
        leftmost = std::min(leftmost, GetMonitorInfo(i)->left);
    for (int32_t i = 0; i < count; ++i)
    {
        const char* tag = "";
        if (count >= 2 && (i == 0 || i == count - 1))
            tag = GetMonitorInfo(i)->left <= leftmost ? " (left)" : " (right)";
        dialog.AddComboItem(kConfigMonitorControl, FormatString("Display %d%s", int(i + 1), tag).c_str());
    }
    CommandLineStartupOptions& options = GetCommandLineStartupOptions();
    const int32_t n = options.displayIndex >= 0 ? options.displayIndex : RegistryPreferences::GetInt(kMonitorPreference, 0);
    dialog.SelectComboItem(kConfigMonitorControl, n < 0 ? 0 : std::min(n, count - 1));
    const ApplicationSettings* settings = GetApplicationSettings();
    if (const GraphicsDevice* device = GetGraphicsDevice();
        device && device->GetDeviceType() == kDeviceTypeDirect3D9 && settings && settings->fullScreenStyleD3D9 == 0)
        dialog.EnableControl(kConfigMonitorControl, false);
    // The command line's display is chosen once.
    options.displayIndex = -1;
}

int32_t CountInputRows()
{
    const InputManager* input = GetInputManager();
    if (!input)
        return 0;
    int32_t rows = 0;
    for (const InputAxis& axis : input->GetAxes())
    {
        if (axis.type == kAxisKeyOrButton || axis.type == kAxisController)
            rows += axis.GetButton(kBindingNegative) != 0 ? 2 : 1;
    }
    return rows;
}

bool InputRowToAxis(int32_t row, int32_t& axisIndex, bool& negativeRow)
{
    const InputManager* input = GetInputManager();
    if (!input || row < 0)
        return false;
    int32_t r = 0;
    const auto& axes = input->GetAxes();
    for (size_t i = 0; i < axes.size(); ++i)
    {
        const InputAxis& axis = axes[i];
        if (axis.type != kAxisKeyOrButton && axis.type != kAxisController)
            continue;
        const int32_t rows = axis.GetButton(kBindingNegative) != 0 ? 2 : 1;
        if (row < r + rows)
        {
            axisIndex = int32_t(i);
            negativeRow = row > r;
            return true;
        }
        r += rows;
    }
    return false;
}

void FillInputList(ConfigDialogSurface& dialog)
{
    dialog.SetListStyle(kConfigInputListControl, kInputListExtendedStyle);
    const int width = (dialog.GetListClientWidth(kConfigInputListControl) - 20) / 3;
    dialog.AddListColumn(kConfigInputListControl, "Input", width);
    dialog.AddListColumn(kConfigInputListControl, "Primary", width);
    dialog.AddListColumn(kConfigInputListControl, "Secondary", width);
    const int32_t rows = CountInputRows();
    dialog.SetListRowCount(kConfigInputListControl, rows);
    const InputManager* input = GetInputManager();
    for (int32_t row = 0; row < rows; ++row)
    {
        int32_t index = 0;
        bool negative = false;
        if (!InputRowToAxis(row, index, negative))
            break;
        const InputAxis& axis = input->GetAxes()[size_t(index)];
        SetUtf16Cell(dialog, row, 0, axis.GetSideLabel(negative));
        if (axis.type == kAxisKeyOrButton)
        {
            SetUtf16Cell(dialog, row, 1, KeyCodeName(axis.GetButton(negative ? kBindingNegative : kBindingPositive)));
            SetUtf16Cell(dialog, row, 2,
                         KeyCodeName(axis.GetButton(negative ? kBindingAltNegative : kBindingAltPositive)));
        }
        else
        {
            SetUtf16Cell(dialog, row, 1, JoystickCellText(axis));
        }
    }
}

void EditInputBinding(ConfigDialogSurface& dialog, int32_t row, bool secondaryColumn)
{
    InputManager* input = GetInputManager();
    int32_t index = 0;
    bool negative = false;
    if (!input || !InputRowToAxis(row, index, negative))
        return;
    InputAxis& axis = input->GetAxes()[size_t(index)];
    const bool button = axis.type == kAxisKeyOrButton;
    if (!button && (axis.type != kAxisController || secondaryColumn))
        return;
    int32_t key = -1, axisNumber = -1, joystick = -1;
    const bool found = CaptureInputBinding(dialog, row, key, axisNumber, joystick);
    // The axis may have gone while the capture pumped messages.
    input = GetInputManager();
    if (!input || size_t(index) >= input->GetAxes().size())
        return;
    InputAxis& captured = input->GetAxes()[size_t(index)];
    if (button)
    {
        if (key < 0)
            return;
        int32_t buttons[4] = {captured.GetButton(0), captured.GetButton(1), captured.GetButton(2), captured.GetButton(3)};
        buttons[(secondaryColumn ? 2 : 0) + (negative ? 1 : 0)] = key;
        captured.SetButtons(buttons[0], buttons[1], buttons[2], buttons[3]);
        SetUtf16Cell(dialog, row, secondaryColumn ? 2 : 1, KeyCodeName(key));
        StoreButtonPreferences(captured);
        return;
    }
    if (!found)
        return;
    captured.axis = axisNumber;
    captured.joystickNumber = joystick;
    SetUtf16Cell(dialog, row, 1, JoystickCellText(captured));
    RegistryPreferences::SetString(InputBindingPreferenceName(captured.GetName(), kBindingJoystickAxis),
                                   FormatString("%d", int(axisNumber)));
    RegistryPreferences::SetString(InputBindingPreferenceName(captured.GetName(), kBindingJoystickNumber),
                                   FormatString("%d", int(joystick)));
}

bool CaptureInputBinding(ConfigDialogSurface& dialog, int32_t row, int32_t& key, int32_t& axis, int32_t& joystick)
{
    key = axis = joystick = -1;
    InputManager* input = GetInputManager();
    int32_t index = 0;
    bool negative = false;
    if (!input || !InputRowToAxis(row, index, negative))
        return false;
    const InputAxis& bound = input->GetAxes()[size_t(index)];
    const bool joystickAxis = bound.type == kAxisController;
    String prompt = FormatString("Press a key or button for \"%s\".", bound.GetSideLabel(negative).c_str());
    if (joystickAxis)
        prompt = FormatString("Move the joystick axis for \"%s\". Escape or the left mouse button cancels.",
                              bound.GetSideLabel(negative).c_str());
    dialog.OpenCapturePrompt(kCapturePromptTemplate, kCapturePromptControl, prompt.c_str());
    dialog.SetDialogEnabled(false);

    bool found = false;
    std::vector<float> snapshot;
    for (bool first = true;; first = false)
    {
        dialog.PumpCaptureMessages();
        PlatformInputBeginFrame();
        input = GetInputManager();
        if (!input)
            break;
        bool done = false;
        if (!joystickAxis)
        {
            int32_t code = 0;
            if (input->GetFirstKeyDown(code))
            {
                key = code;
                done = true;
            }
        }
        else if (first)
        {
            snapshot.assign(size_t(input->GetJoystickRowCount() * kControllerAxisCount), 0.0f);
            for (int32_t r = 0; r < input->GetJoystickRowCount(); ++r)
                for (int32_t a = 0; a < kControllerAxisCount; ++a)
                    snapshot[size_t(r * kControllerAxisCount + a)] = input->GetJoystickAxis(r, a);
        }
        else if (FindChangedJoystickAxis(*input, snapshot, joystick, axis))
        {
            found = true;
            done = true;
        }
        else if (input->IsKeyHeld(kEscapeKeyCode) || input->IsKeyHeld(kLeftMouseKeyCode))
        {
            done = true;
        }
        input->EndFrame();
        if (done)
            break;
        dialog.WaitForInput(kCaptureWaitMilliseconds);
    }

    dialog.SetDialogEnabled(true);
    dialog.CloseCapturePrompt();
    return found;
}

void LoadInputBindingPreferences()
{
    InputManager* input = GetInputManager();
    if (!input)
        return;
    for (InputAxis& axis : input->GetAxes())
    {
        if (axis.type == kAxisKeyOrButton)
        {
            int32_t buttons[4] = {axis.GetButton(0), axis.GetButton(1), axis.GetButton(2), axis.GetButton(3)};
            for (int32_t b = kBindingPositive; b <= kBindingAltNegative; ++b)
            {
                const String name =
                    RegistryPreferences::GetString(InputBindingPreferenceName(axis.GetName(), b), String());
                const int32_t code = GetKeyCodeFromName(name);
                // Code 0 is also the answer for an unknown name.
                if (!name.empty() && (code != 0 || name == GetKeyName(0)))
                    buttons[b] = code;
            }
            axis.SetButtons(buttons[0], buttons[1], buttons[2], buttons[3]);
        }
        else if (axis.type == kAxisController)
        {
            int32_t value = 0;
            if (ParseDecimal(RegistryPreferences::GetString(
                                 InputBindingPreferenceName(axis.GetName(), kBindingJoystickAxis), String()),
                             value))
                axis.axis = value;
            if (ParseDecimal(RegistryPreferences::GetString(
                                 InputBindingPreferenceName(axis.GetName(), kBindingJoystickNumber), String()),
                             value))
                axis.joystickNumber = value;
        }
    }
}

String InputBindingPreferenceName(const String& axisName, int32_t binding)
{
    if (binding < kBindingPositive || binding > kBindingJoystickNumber)
        return axisName;
    return axisName + kBindingSuffixes[binding];
}

String KeyCodeName(int32_t keyCode)
{
    if (keyCode >= kFirstMouseButtonKeyCode && keyCode < kFirstMouseButtonKeyCode + 3)
        return String(kMouseButtonNames[keyCode - kFirstMouseButtonKeyCode]);
    return String(GetKeyName(keyCode));
}
