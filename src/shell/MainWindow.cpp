/*
 * Creates the player's main window and the shared-class hidden windows, and keeps the window the
 * screen draws into. CreateMainWindow turns the command-line options into a WindowCreation, makes
 * the window, stores it in the shell state and then binds the screen to it. Hidden windows share
 * one class that is registered with the first and unregistered with the last; HiddenWindowProc
 * links each window to its HiddenWindow object and unlinks it again. Class registration,
 * unregistration and window creation use the instance handle from the shell state, so
 * SetInstanceHandle has to run before them.
 */
#include "shell/MainWindow.h"

#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/settings/ApplicationSettings.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/ShellOpen.h"
#include "platform/windows/SystemServices.h"
#include "shell/MainLoop.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"

#include <cerrno>
#include <cstdlib>

namespace
{

// The category given to NewTagged for a HiddenWindow has to be given to DeleteTagged as well.
constexpr MemoryCategory kWindowObjectCategory = MemoryCategory(8);
// Overlapped, caption, system menu, minimise box: the window style when the
// screen names none.
constexpr uint32_t kFallbackWindowedStyle = 0xCA0000;
// The hidden window keeps its object in its first extra word.
constexpr int32_t kHiddenWindowExtraBytes = 4;
constexpr int kWindowClassFailedLine = 0;
constexpr int kOpenUrlFailedLine = 0;

// The count is the number of hidden windows sharing the class; the atom is non-zero only while the
// class is registered.
HiddenWindowClass s_HiddenClass;
// The pointers start out null, so each use here tests its service first and falls back when it is
// missing.
MainWindowServices s_Services;
void* s_ScreenWindow = nullptr;
uint8_t s_WindowResizeInProgress = 0;

// Reads the error left by the most recent window call, so it belongs directly after the failure,
// before another window call can replace it.
String LastErrorText()
{
    return GetSystemErrorText(int(GetLastWindowError()));
}

void ReleaseHiddenClass()
{
    // With a count of 2 this drops it to 1 and returns; with 1 it reaches 0 and the class goes. A
    // count already at 0 returns before the decrement, so it can't turn negative.
    if (s_HiddenClass.count <= 0 || --s_HiddenClass.count > 0)
        return;
    if (!UnregisterWindowClass(kHiddenWindowClassName, GetInstanceHandle()))
        LogMessage(FormatString("The hidden window class could not be unregistered: %s", LastErrorText().c_str()).c_str(),
                   0, "", kWindowClassFailedLine, 1);
    s_HiddenClass.atom = 0;
}

} // namespace

// The window is recorded before the service runs, so a service that calls GetScreenWindow already
// sees the new one. It stays recorded even when the service refuses. Without a service the binding
// counts as accepted.
bool BindScreenToWindow(void* window)
{
    s_ScreenWindow = window;
    return !s_Services.bindScreen || s_Services.bindScreen(window);
}

MainWindowServices& GetMainWindowServices()
{
    return s_Services;
}

// Hands out a reference, so callers set and clear the flag through it.
uint8_t& GetWindowResizeInProgress()
{
    return s_WindowResizeInProgress;
}

void* GetScreenWindow()
{
    return s_ScreenWindow;
}

const HiddenWindowClass& GetHiddenWindowClass()
{
    return s_HiddenClass;
}

void SetInstanceHandle(void* instance)
{
    GetShellState().instanceHandle = instance;
}

void* GetInstanceHandle()
{
    return GetShellState().instanceHandle;
}

bool IsShellVersionSufficient()
{
    return true;
}

uint16_t RegisterMainWindowClass(const char* name, intptr_t (*procedure)(void*, uint32_t, uintptr_t, intptr_t),
                                 uint32_t style)
{
    WindowClassDescription description;
    description.name = name;
    description.procedure = procedure;
    description.style = style;
    description.instance = GetInstanceHandle();
    description.iconResource = kMainWindowIconResource;
    const uint16_t atom = RegisterWindowClass(description);
    // A failure is only logged, and the caller sees it as atom 0. The name is replaced by an empty
    // text when null, because %s must not be given a null pointer.
    if (atom == 0)
        LogMessage(FormatString("The window class %s could not be registered: %s", name ? name : "",
                                LastErrorText().c_str())
                       .c_str(),
                   0, "", kWindowClassFailedLine, 1);
    return atom;
}

void UnregisterMainWindowClass(const char* name)
{
    UnregisterWindowClass(name, GetInstanceHandle());
}

uintptr_t ParseParentWindowId(const char* text)
{
    // strtoull accepts a leading sign and would wrap "-1" to a huge id, so signed text is turned
    // away first.
    if (!text || *text == '\0' || *text == '-' || *text == '+')
        return 0;
    // strtoull sets errno on overflow but never clears it, so an older error would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x1F" gives 31, "017" gives 15 and "31" gives 31.
    // For "12ab" the end pointer stops at 'a', so the check below returns 0.
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || !end || *end != '\0')
        return 0;
    return uintptr_t(value);
}

void CreateMainWindow()
{
    ShellState& shell = GetShellState();
    // A window-less run stops at the first test and never opens the display.
    const bool onDisplay = !shell.windowless && OpenWindowDisplay();
    WindowCreation creation;
    creation.style = s_Services.windowedStyle ? s_Services.windowedStyle() : kFallbackWindowedStyle;
    creation.width = kInitialWindowWidth;
    creation.height = kInitialWindowHeight;
    if (HasCommandLineOption(kOptionInvisible) || HasCommandLineOption(kOptionHideWindow))
    {
        creation.style &= ~kWindowStyleVisible;
        creation.extendedStyle = kWindowExStyleNoActivate;
    }
    // Handled after the hiding options, so the styles set here replace the ones chosen above.
    if (HasCommandLineOption(kOptionParentWindow))
    {
        shell.childWindow = true;
        const String value = GetCommandLineOptionValue(kOptionParentWindow);
        if (CompareCStringsIgnoreCase(value.c_str(), kParentWindowHidden) != 0)
        {
            creation.style = kChildWindowStyle;
            creation.extendedStyle = 0;
            // Text that is no number becomes 0 and takes the same refusal path as an id whose
            // client size can't be read; the initial 320 x 240 size then stays.
            creation.foreignParent = ParseParentWindowId(value.c_str());
            int32_t width = 0;
            int32_t height = 0;
            // A value that names no window is refused like 0: the window is
            // still made, as a top-level one.
            if (creation.foreignParent == 0 || !GetForeignWindowClientSize(creation.foreignParent, width, height))
            {
                LogMessage(FormatString("The parent window '%s' is not a window.", value.c_str()).c_str(), 0, "",
                           kParentWindowInvalidLine, 1);
                creation.foreignParent = 0;
            }
            else
            {
                creation.width = width;
                creation.height = height;
            }
        }
        else
        {
            creation.style = 0;
            creation.extendedStyle = 0;
            creation.width = kHiddenParentWindowSize;
            creation.height = kHiddenParentWindowSize;
        }
        // Runs after the size is settled, so the preferences receive the size actually requested:
        // the parent's client area, or 300 x 300 for the hidden word.
        if (s_Services.setPreferenceInt)
        {
            s_Services.setPreferenceInt(kPreferenceScreenWidth, creation.width);
            s_Services.setPreferenceInt(kPreferenceScreenHeight, creation.height);
            s_Services.setPreferenceInt(kPreferenceFullScreen, 0);
        }
        if (ApplicationSettings* settings = GetApplicationSettings())
            settings->configDialogMode = 0;
    }
    creation.className = kMainWindowClassName;
    creation.title = kInitialWindowTitle;
    creation.instance = GetInstanceHandle();
    creation.onDisplay = onDisplay;
    shell.mainWindow = CreateNativeWindow(creation);
    // The parent passed the size query above but can still be turned down during creation, so this
    // can only be asked afterwards. It is logged, not fatal.
    if (creation.foreignParent != 0 && WasForeignParentRejected())
        LogMessage("The parent window is not a window.", 0, "", kParentWindowInvalidLine, 1);
    if (!shell.mainWindow)
        ShowFatalErrorAndExit("The main window could not be created.");
    if (!BindScreenToWindow(shell.mainWindow))
        ShowFatalErrorAndExit("The screen could not use the main window.");
    // The window was made with the initial title; without application settings it keeps that one.
    if (const ApplicationSettings* settings = GetApplicationSettings())
        SetWindowTitle(shell.mainWindow, settings->titleName.c_str());
}

HiddenWindow* CreateHiddenWindow(const char* title)
{
    // Only the first hidden window registers the class. The failure returns in this block come
    // before the count is raised, so they have nothing to release.
    if (s_HiddenClass.count == 0)
    {
        if (!IsShellVersionSufficient())
        {
            AppendFatalErrorText("The system shell is too old.");
            return nullptr;
        }
        WindowClassDescription description;
        description.name = kHiddenWindowClassName;
        description.procedure = HiddenWindowProc;
        description.extraBytes = kHiddenWindowExtraBytes;
        description.instance = GetInstanceHandle();
        s_HiddenClass.atom = RegisterWindowClass(description);
        if (s_HiddenClass.atom == 0)
        {
            AppendFatalErrorText("The hidden window class could not be registered: %s", LastErrorText().c_str());
            return nullptr;
        }
    }
    ++s_HiddenClass.count;
    HiddenWindow* hidden = NewTagged<HiddenWindow>(kWindowObjectCategory);
    WindowCreation creation;
    creation.className = kHiddenWindowClassName;
    creation.title = title;
    creation.instance = GetInstanceHandle();
    // Carries the object to the WM_CREATE branch of HiddenWindowProc, which fills in its window
    // field.
    creation.parameter = hidden;
    if (!CreateNativeWindow(creation))
    {
        AppendFatalErrorText("The hidden window could not be created: %s", LastErrorText().c_str());
        DeleteTagged(hidden, kWindowObjectCategory);
        // Gives back the count taken above; if this was the only hidden window, the class is
        // unregistered too.
        ReleaseHiddenClass();
        return nullptr;
    }
    return hidden;
}

void DestroyHiddenWindow(HiddenWindow* hidden)
{
    if (!hidden)
        return;
    // The window goes before its object, since WM_DESTROY still writes to the object through the
    // extra word. A window already closed by WM_CLOSE has left a null here, and only the object
    // and the class count remain to be released.
    if (hidden->window && !DestroyNativeWindow(hidden->window))
        LogMessage(FormatString("The hidden window could not be destroyed: %s", LastErrorText().c_str()).c_str(), 0,
                   "", kWindowClassFailedLine, 1);
    DeleteTagged(hidden, kWindowObjectCategory);
    ReleaseHiddenClass();
}

intptr_t HiddenWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case WM_CREATE:
    {
        const auto* creation = reinterpret_cast<const WindowCreation*>(uintptr_t(lParam));
        auto* hidden = static_cast<HiddenWindow*>(creation ? creation->parameter : nullptr);
        if (hidden)
            hidden->window = window;
        // The call returns the previous word, which is 0 for a new window as well as on failure.
        // Clearing the error first lets a non-zero error tell the two apart.
        SetLastWindowError(0);
        if (!SetWindowExtraWord(window, 0, reinterpret_cast<uintptr_t>(hidden)) && GetLastWindowError() != 0)
        {
            AppendFatalErrorText("The hidden window could not keep its object: %s", LastErrorText().c_str());
            return -1;
        }
        return 0;
    }
    case WM_DESTROY:
    {
        SetLastWindowError(0);
        auto* hidden = reinterpret_cast<HiddenWindow*>(GetWindowExtraWord(window, 0));
        // A null object without an error is accepted: the window simply carries none, and the quit
        // message is still posted.
        if (!hidden && GetLastWindowError() != 0)
        {
            RequestQuit(true);
            AppendFatalErrorText("The hidden window lost its object: %s", LastErrorText().c_str());
            ShowFatalErrorAndExit("The hidden window lost its object.");
        }
        PostQuitMessageCode(0);
        // Both directions of the link are cut, so DestroyHiddenWindow won't destroy this window a
        // second time.
        if (hidden)
            hidden->window = nullptr;
        SetWindowExtraWord(window, 0, 0);
        return 0;
    }
    case WM_CLOSE:
        // The window is destroyed only once the quit is accepted. A refused quit also returns 0,
        // which keeps the message from the default procedure and leaves the window open.
        if (RequestQuit(false) && !DestroyNativeWindow(window))
            LogMessage(FormatString("The hidden window could not be closed: %s", LastErrorText().c_str()).c_str(), 0,
                       "", kWindowClassFailedLine, 1);
        return 0;
    default:
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

void CenterWindowOverOwner(void* window)
{
    void* owner = GetWindowParent(window);
    if (!owner)
        owner = GetDesktopWindow();
    WindowRect ownerRect;
    WindowRect windowRect;
    // If either rectangle can't be read, the window stays where it is.
    if (!GetWindowScreenRect(owner, ownerRect) || !GetWindowScreenRect(window, windowRect))
        return;
    // For an owner 1920 wide starting at 0 and a window 320 wide, the left edge lands at (1920 -
    // 320) / 2 = 800. A window larger than its owner gets a negative offset and overhangs equally
    // on both sides.
    const int32_t ownerWidth = ownerRect.right - ownerRect.left;
    const int32_t ownerHeight = ownerRect.bottom - ownerRect.top;
    const int32_t width = windowRect.right - windowRect.left;
    const int32_t height = windowRect.bottom - windowRect.top;
    // Integer division: halves go toward zero.
    PlaceWindow(window, ownerRect.left + (ownerWidth - width) / 2, ownerRect.top + (ownerHeight - height) / 2, 0, 0,
                kPlaceNoSize);
}

int32_t OpenUrlWithShell(const String& url)
{
    const int32_t result = ShellOpenUrl(url.c_str());
    // 32 itself still counts as a failure; the code goes back to the caller either way.
    if (result <= 32)
        LogMessage(FormatString("The URL could not be opened (code %d).", int(result)).c_str(), 0, "",
                   kOpenUrlFailedLine, 1);
    return result;
}

int32_t ChooseMainWindowShowMode()
{
    if (HasCommandLineOption(kOptionInvisible) || HasCommandLineOption(kOptionHideWindow))
        return kShowHide;
    // The option's value is read only when the option is present. Any value other than the hidden
    // word falls through to the normal mode.
    if (HasCommandLineOption(kOptionParentWindow) &&
        CompareCStringsIgnoreCase(GetCommandLineOptionValue(kOptionParentWindow).c_str(), kParentWindowHidden) == 0)
        return kShowHide;
    return kShowNormal;
}
