#pragma once

#include "core/containers/String.h"
#include "platform/dialogs/ConfigDialogSurface.h"

#include <cstdint>

// The start-up configuration dialog: resolution, windowed or full screen,
// quality level, monitor and stereo on the graphics page, the key and
// joystick bindings of the input axes on the input page. Every choice goes to
// the per-user preferences; bindings are stored as soon as they are captured.

// Controls.
constexpr int kConfigBannerControl = 1001;
constexpr int kConfigWindowedControl = 1009;
constexpr int kConfigResolutionControl = 1010;
constexpr int kConfigQualityControl = 1011;
constexpr int kConfigStereoControl = 1012;
constexpr int kConfigMonitorControl = 1013;
constexpr int kConfigTabControl = 1016;
constexpr int kConfigInputListControl = 1017;
constexpr int kCapturePromptControl = 1018;
// Templates: the dialog, its two pages, the key-capture prompt.
constexpr int kConfigDialogTemplate = 9;
constexpr int kGraphicsPageTemplate = 110;
constexpr int kInputPageTemplate = 111;
constexpr int kCapturePromptTemplate = 109;
// The banner bitmap of the data folder.
constexpr const char* kConfigBannerFileName = "ConfigBanner.bmp";
constexpr const char* kConfigTitleSuffix = " Configuration";
// How far a joystick axis must move from where it was to be captured.
constexpr float kJoystickCaptureThreshold = 0.5f;
// What a key capture waits for input between passes, in milliseconds.
constexpr int kCaptureWaitMilliseconds = 20;

// The tab pages, one record per process.
struct ConfigDialogPages
{
    ConfigDialogSurface* tabControl = nullptr;
    int shownPage = -1;
    int32_t shownIndex = -1;
    const int* pageTemplates = nullptr;
    const char* const* pageNames = nullptr;
    int32_t pageCount = 0;
    ConfigDialogProcedure forwardProc = nullptr;

    void Create(ConfigDialogSurface& dialog, const int* templates, const char* const* names, int32_t selected,
                ConfigDialogProcedure forward);
    void Destroy();
    void OnNotify(const DialogNotification& notification);
    int GetPage(int32_t index) const;
};
ConfigDialogPages& GetConfigDialogPages();

// The resolution last chosen in each mode, so that toggling the windowed box
// gives each mode its earlier choice back.
struct ResolutionChoice
{
    int32_t windowedWidth = 0;
    int32_t windowedHeight = 0;
    int32_t fullScreenWidth = 0;
    int32_t fullScreenHeight = 0;
    uint8_t initialised = 0;
};
ResolutionChoice& GetResolutionChoice();
// Entry k: the index, in the screen manager's resolution list, of combo item k.
const int32_t* GetResolutionIndexMap(int32_t& count);

bool StartupConfigDialogProc(ConfigDialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Loads the banner, runs the dialog and answers its result (1 OK, 2 Cancel).
int32_t RunConfigurationDialog();
// Forgets the dialog's process-wide state (the choices and the index map).
void ResetConfigurationDialog();

void FillResolutionList(ConfigDialogSurface& dialog, bool fullScreen);
void FillQualityList(ConfigDialogSurface& dialog);
void FillMonitorList(ConfigDialogSurface& dialog);
void FillInputList(ConfigDialogSurface& dialog);

// Rows of the input list: one per axis of kind 0 or 2, a second for such an
// axis whose negative button is set. False for a row past the end.
int32_t CountInputRows();
bool InputRowToAxis(int32_t row, int32_t& axisIndex, bool& negativeRow);
void EditInputBinding(ConfigDialogSurface& dialog, int32_t row, bool secondaryColumn);
// Outputs start at -1. True only when a joystick axis was found; a button
// capture hands its key through key.
bool CaptureInputBinding(ConfigDialogSurface& dialog, int32_t row, int32_t& key, int32_t& axis, int32_t& joystick);
// The stored bindings into the input manager's axes.
void LoadInputBindingPreferences();
// The preference of one binding of an axis: the axis name and the suffix.
String InputBindingPreferenceName(const String& axisName, int32_t binding);
// Bindings, in the order of their suffixes.
constexpr int32_t kBindingPositive = 0;
constexpr int32_t kBindingNegative = 1;
constexpr int32_t kBindingAltPositive = 2;
constexpr int32_t kBindingAltNegative = 3;
constexpr int32_t kBindingJoystickAxis = 4;
constexpr int32_t kBindingJoystickNumber = 5;
// Mouse buttons 0 to 2 have names of their own; the rest are the key names.
String KeyCodeName(int32_t keyCode);
