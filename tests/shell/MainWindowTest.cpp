#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/settings/ApplicationSettings.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/ShellOpen.h"
#include "shell/MainLoop.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"
#include "support/VirtualDisplay.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Kept at namespace scope because the recording lambda captures nothing. Entries are "name=value"
// in call order, so a comparison also checks the order of the writes.
std::vector<std::string> s_Preferences;

class MainWindowTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        s_Preferences.clear();
        // Built only after the base setup has run; the optional also lets teardown destroy it
        // before the base teardown.
        settings.emplace(MemoryCategory::Default, 0);
        settings->titleName = "Title";
        SetManager(kApplicationSettingsSlot, &*settings);
        // Tests run without a display by default; the one that needs a real display window
        // switches this off itself.
        GetShellState().windowless = true;
        GetShellState().childWindow = false;
        MainWindowServices& services = GetMainWindowServices();
        // Start from default services, then replace just the two hooks whose results the tests
        // inspect.
        services = MainWindowServices();
        services.windowedStyle = [] { return uint32_t(0x10CA0000); };
        services.setPreferenceInt = [](const char* name, int32_t value)
        { s_Preferences.push_back(std::string(name) + "=" + std::to_string(value)); };
        ASSERT_NE(RegisterMainWindowClass(kMainWindowClassName, DefaultWindowProcedure, kMainWindowClassStyle), 0);
    }
    void TearDown() override
    {
        ShellState& shell = GetShellState();
        // The window goes first, while its class is still registered.
        if (shell.mainWindow)
            DestroyNativeWindow(shell.mainWindow);
        shell.mainWindow = nullptr;
        shell.windowless = shell.childWindow = false;
        UnregisterMainWindowClass(kMainWindowClassName);
        GetMainWindowServices() = MainWindowServices();
        // Replaces the last command line, so an option such as -parent-win does not carry over
        // into the next test.
        SplitCommandLine("");
        // The manager table holds a pointer into the optional, so the entry must go before reset()
        // destroys the object.
        UnregisterManager(&*settings);
        settings.reset();
        WindowMessage m;
        // Drains messages left by this test, which the next one would otherwise read as its own.
        while (PeekWindowMessage(m, true))
        {
        }
        ObjectSystemTest::TearDown();
    }
    // Can be called repeatedly within a test: it destroys the previous window and clears
    // childWindow, which an earlier -parent-win run leaves set. The command line must be split
    // before CreateMainWindow, which acts on the options.
    void* Create(const char* commandLine)
    {
        ShellState& shell = GetShellState();
        if (shell.mainWindow)
            DestroyNativeWindow(shell.mainWindow);
        shell.childWindow = false;
        SplitCommandLine(commandLine);
        CreateMainWindow();
        return shell.mainWindow;
    }
    std::optional<ApplicationSettings> settings;
};

TEST_F(MainWindowTest, TheMainWindowTakesTheWindowedStyleAndTheTitle)
{
    void* window = Create("player");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowStyle(window), 0x10CA0000u);
    EXPECT_EQ(GetWindowExtendedStyle(window), 0u);
    WindowRect client;
    GetWindowClientRect(window, client);
    EXPECT_EQ(client.right, kInitialWindowWidth);
    EXPECT_EQ(client.bottom, kInitialWindowHeight);
    EXPECT_STREQ(GetWindowTitle(window), "Title");
    EXPECT_EQ(GetScreenWindow(), window);
    EXPECT_FALSE(GetShellState().childWindow);

    for (const char* line : {"player -invisible", "player -hidewindow"})
    {
        window = Create(line);
        // Same style as the service returned, less the 0x10000000 bit: 0x10CA0000 becomes
        // 0x00CA0000.
        EXPECT_EQ(GetWindowStyle(window), 0x00CA0000u) << line;
        EXPECT_EQ(GetWindowExtendedStyle(window), 0x08000000u) << line;
    }
}

TEST_F(MainWindowTest, TheParentOptionMakesAnEmbeddedWindow)
{
    // Makes id 0x2A known with a size of its own, so a window that adopts the parent's size can be
    // told from one using the initial size. 0x2B parses equally well but is never declared, so it
    // is rejected.
    DeclareHeadlessForeignWindow(0x2A, 640, 360);
    struct Case
    {
        const char* value;
        // Whether the whole text names the declared window. "052" does, as octal 5 * 8 + 2 = 42;
        // "42abc" does not, because trailing characters are refused.
        bool valid;
    };
    // Hexadecimal, decimal and octal name the same window.
    const Case cases[] = {{"0x2A", true}, {"42", true}, {"052", true}, {"0", false}, {"window", false},
                          {"42abc", false}, {"-42", false}, {"0x2B", false}};
    for (const Case& c : cases)
    {
        LogCapture log;
        s_Preferences.clear();
        // Set to nonzero so that the zero checked below must come from window creation.
        settings->configDialogMode = 1;
        void* window = Create((std::string("player -parent-win ") + c.value).c_str());
        ASSERT_NE(window, nullptr) << c.value;
        // Holds for rejected ids too: in windowless mode the window keeps the child flag and
        // style, and only its size falls back.
        EXPECT_TRUE(GetShellState().childWindow);
        EXPECT_EQ(GetWindowStyle(window), kChildWindowStyle);
        EXPECT_EQ(settings->configDialogMode, 0);
        WindowRect client;
        GetWindowClientRect(window, client);
        const int32_t width = c.valid ? 640 : kInitialWindowWidth;
        const int32_t height = c.valid ? 360 : kInitialWindowHeight;
        EXPECT_EQ(client.right, width) << c.value;
        EXPECT_EQ(s_Preferences, (std::vector<std::string>{
                                     std::string(kPreferenceScreenWidth) + "=" + std::to_string(width),
                                     std::string(kPreferenceScreenHeight) + "=" + std::to_string(height),
                                     std::string(kPreferenceFullScreen) + "=0"}))
            << c.value;
        if (c.valid)
        {
            EXPECT_TRUE(LogCapture::Records().empty()) << c.value;
        }
        else
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u) << c.value;
            EXPECT_EQ(LogCapture::Records()[0].line, kParentWindowInvalidLine);
            EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
        }
    }

    // The special word: no parent, 300 x 300, no style.
    void* window = Create("player -parent-win HIDDEN");
    EXPECT_EQ(GetWindowStyle(window), 0u);
    WindowRect client;
    GetWindowClientRect(window, client);
    EXPECT_EQ(client.right, kHiddenParentWindowSize);
    EXPECT_EQ(client.bottom, kHiddenParentWindowSize);
    EXPECT_EQ(settings->configDialogMode, 0);
}

TEST_F(MainWindowTest, AParentIdThatIsNoDisplayWindowIsLoggedAndTheWindowMadeTopLevel)
{
    // A virtual X server of the test's own; it outlives the display
    // connection, which stays open until the process ends.
    static VirtualDisplay server;
    // The server is static, so a repeated run finds its name set and does not start it again.
    // DISPLAY must be set before the connection is opened, because that is when it is read.
    if (server.GetName().empty() && server.Start())
        setenv("DISPLAY", server.GetName().c_str(), 1);
    if (!OpenWindowDisplay())
        GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    GetShellState().windowless = false;
    LogCapture log;
    // A well-formed number, so it is the display that has to reject it, not the parser.
    void* window = Create("player -parent-win 0x7FFFFFF0");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsDisplayWindow(window));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kParentWindowInvalidLine);
}

TEST_F(MainWindowTest, HiddenWindowsShareOneCountedClass)
{
    HiddenWindow* first = CreateHiddenWindow("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetHiddenWindowClass().count, 1);
    EXPECT_NE(GetHiddenWindowClass().atom, 0);
    EXPECT_TRUE(IsWindowClassRegistered(kHiddenWindowClassName));
    // The window's extra word points back to its HiddenWindow, giving code that holds only the
    // window a way to reach the owner.
    EXPECT_EQ(GetWindowExtraWord(first->window, 0), reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(GetWindowStyle(first->window), 0u);
    EXPECT_STREQ(GetWindowTitle(first->window), "first");
    HiddenWindow* second = CreateHiddenWindow("second");
    EXPECT_EQ(GetHiddenWindowClass().count, 2);

    // An accepted close destroys the window, and its destruction posts quit.
    // The accepted quit tears the engine down, so it runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test again in a new process up to this statement, so the
    // parent's windows stay intact for the checks below. The child dispatches the posted close,
    // checks that the window is gone and first->window is null, then expects WaitWindowMessage to
    // return false with WM_QUIT. Its exit code carries the verdict.
    EXPECT_EXIT(
        {
            void* window = first->window;
            PostWindowMessage(window, WM_CLOSE, 0, 0);
            WindowMessage m;
            bool ok = PeekWindowMessage(m, true);
            DispatchWindowMessageToProcedure(m);
            ok = ok && !IsNativeWindow(window) && first->window == nullptr;
            ok = ok && !WaitWindowMessage(m) && m.message == WM_QUIT;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    WindowMessage m;

    DestroyHiddenWindow(first);
    // The count drops from 2 to 1, so the class must stay; the second destroy takes it to 0 and
    // unregisters it.
    EXPECT_TRUE(IsWindowClassRegistered(kHiddenWindowClassName));
    DestroyHiddenWindow(second);
    EXPECT_EQ(GetHiddenWindowClass().count, 0);
    EXPECT_FALSE(IsWindowClassRegistered(kHiddenWindowClassName));
    while (PeekWindowMessage(m, true))
    {
    }
}

TEST_F(MainWindowTest, AHiddenClassThatCannotBeRegisteredIsCollectedAsFatal)
{
    // Another class already holds the name.
    WindowClassDescription taken;
    taken.name = kHiddenWindowClassName;
    taken.procedure = DefaultWindowProcedure;
    ASSERT_NE(RegisterWindowClass(taken), 0);
    // Cleared first, so the text found below can only come from this failed creation.
    FreeFatalErrorText();
    EXPECT_EQ(CreateHiddenWindow("hidden"), nullptr);
    // A failed registration must not be counted, or the count would no longer match the windows
    // that exist.
    EXPECT_EQ(GetHiddenWindowClass().count, 0);
    EXPECT_NE(std::string(GetFatalErrorText()).find("hidden window class"), std::string::npos);
    FreeFatalErrorText();
    // The test registered this name itself; left in place, it would block later hidden windows.
    UnregisterWindowClass(kHiddenWindowClassName, nullptr);
}

TEST_F(MainWindowTest, CenteringRoundsHalvesTowardZero)
{
    SetHeadlessScreenSize(1001, 601);
    WindowRect desktop;
    ASSERT_TRUE(GetWindowScreenRect(GetDesktopWindow(), desktop));
    const int32_t desktopWidth = desktop.right - desktop.left;
    const int32_t desktopHeight = desktop.bottom - desktop.top;
    // Odd differences: the half goes toward zero on both sides, so a window
    // 201 wider than the desktop sits at -100, not -101.
    struct Case
    {
        int32_t extraWidth;
        int32_t extraHeight;
        int32_t x;
        int32_t y;
    };
    // With a 1001 x 601 desktop, the first window is 800 x 500: 201 / 2 gives 100 and 101 / 2
    // gives 50. The second is 1202 x 802, and -201 / 2 gives -100 on both axes.
    const Case cases[] = {{-201, -101, 100, 50}, {201, 201, -100, -100}};
    void* window = Create("player");
    for (const Case& c : cases)
    {
        const int32_t width = desktopWidth + c.extraWidth;
        const int32_t height = desktopHeight + c.extraHeight;
        // Starts away from the expected position, so centring has to move the window.
        PlaceWindow(window, 7, 9, width, height, 0);
        CenterWindowOverOwner(window);
        WindowRect rect;
        GetWindowScreenRect(window, rect);
        EXPECT_EQ(rect.left, c.x);
        EXPECT_EQ(rect.top, c.y);
        EXPECT_EQ(rect.right - rect.left, width);
    }
    // The fixture does not reset the screen size, so the test does.
    SetHeadlessScreenSize(1920, 1080);
}

std::vector<std::string> s_Launched;
bool s_LaunchSucceeds = true;

TEST(OpenUrlWithShell, OnlyAbsoluteUrlsReachTheOpenerAsOneArgument)
{
    SetShellLauncher(
        [](const char* program, const char* argument)
        {
            s_Launched.push_back(std::string(program) + " " + argument);
            return s_LaunchSucceeds;
        });
    struct Case
    {
        const char* url;
        bool opens;
    };
    // The accepted mailto case shows that "//" is not required. The refused ones lack a scheme,
    // start it with a digit, have nothing after the colon, contain whitespace, or look like an
    // option to the opener.
    const Case cases[] = {
        {"https://example.com/a?b=c&d='e'", true},
        {"mailto:someone@example.com", true},
        {"-n", false},
        {"--help", false},
        {"example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"1http://example.com", false},
        {"https:", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        s_Launched.clear();
        const int32_t result = OpenUrlWithShell(String(c.url));
        // Follows the ShellExecute convention, in which results above 32 mean success.
        EXPECT_EQ(result > 32, c.opens) << c.url;
        // The URL must arrive unchanged, with its quotes and ampersand; a refused one must not
        // reach the launcher at all.
        EXPECT_EQ(s_Launched, c.opens ? std::vector<std::string>{std::string("xdg-open ") + c.url}
                                      : std::vector<std::string>{})
            << c.url;
        EXPECT_EQ(LogCapture::Records().size(), c.opens ? 0u : 1u) << c.url;
    }
    // An opener that cannot be started is reported, not taken as success.
    s_LaunchSucceeds = false;
    {
        LogCapture log;
        EXPECT_EQ(OpenUrlWithShell(String("https://example.com")), kShellOpenNotStarted);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    }
    s_LaunchSucceeds = true;
    // Takes the recording launcher out again, since it is global and outlives this test.
    SetShellLauncher(nullptr);
}

} // namespace
