// The generated sample in a real window: a virtual X server of the test's own,
// the player started on it, and the window closed the way a window manager
// closes it. The run ends through the quit sequence and exits 0. A first start
// with no stored screen size opens full screen at the project's size, which a
// larger display letterboxes.
#include "object/ManagerTable.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "tools/sample/SampleProject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

constexpr const char* kSampleWindowTitle = "Gannet Sample";

bool WaitFor(const std::function<bool()>& condition, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SampleWindowedRunTest : public ::testing::Test
{
protected:
    // The virtual display's screen.
    virtual const char* Screen() const { return "1024x768x24"; }

    void SetUp() override
    {
        if (!server.Start(Screen()))
            GTEST_SKIP() << "Xvfb is not installed or did not start: the windowed run of the sample is skipped";
        display = XOpenDisplay(server.GetName().c_str());
        if (!display)
            GTEST_SKIP() << "the virtual display " << server.GetName() << " cannot be opened";
        InitObjectSystem();
        RegisterAllTypes();
        RegisterSampleModuleClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        objectSystem = true;
        player = dir.Path() / "gannet";
        fs::copy_file(GANNET_PLAYER_EXECUTABLE, player);
        // The player ships with our generator library beside it.
        fs::copy_file(GANNET_GENERATOR_LIBRARY, player.parent_path() / "libgannet_generator.so");
        log = (dir.Path() / "run.log").string();
        output = (dir.Path() / "out.txt").string();
        fs::create_directories(dir.Path() / "config");
        fs::create_directories(dir.Path() / "runtime");
        fs::permissions(dir.Path() / "runtime", fs::perms::owner_all);
    }
    void TearDown() override
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display)
            XCloseDisplay(display);
        if (objectSystem)
            ShutdownObjectSystem();
    }

    // The player on the virtual display, its preferences and instance lock in
    // the test's folder (a fresh home: no screen size stored yet).
    void Start(bool windowed = true)
    {
        pid = fork();
        if (pid == 0)
        {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            setenv("DISPLAY", server.GetName().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (dir.Path() / "runtime").c_str(), 1);
            if (windowed)
                execl(player.c_str(), player.c_str(), "-logFile", log.c_str(), "-screen-fullscreen", "0",
                      static_cast<char*>(nullptr));
            else
                execl(player.c_str(), player.c_str(), "-logFile", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The top-level window with the title (0 when none).
    Window FindWindow(const char* title)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name)
            {
                if (std::string(name) == title)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    // What a window manager sends when the user closes the window.
    void SendClose(Window window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    // The exit code, or -1 when the player did not end in time or died of a signal.
    int WaitForExit()
    {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (ended)
            pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() { return ReadFileText(log) + ReadFileText(output); }

    VirtualDisplay server;
    Display* display = nullptr;
    bool objectSystem = false;
    TempDir dir;
    fs::path player;
    std::string log;
    std::string output;
    pid_t pid = -1;
};

TEST_F(SampleWindowedRunTest, TheSampleRunsInAWindowAndExitsCleanlyWhenTheWindowCloses)
{
    // The sample allows OpenGL only, and a window's device comes from the project's list.
    const char* reason = nullptr;
    if (!IsEglAvailable(&reason))
        GTEST_SKIP() << "no EGL driver can be reached here, and the sample's window draws through OpenGL: "
                     << (reason ? reason : "unknown");
    std::string error;
    ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_SCRIPT_RUNTIME_LIBRARY,
                                   SampleVariant::Complete, error))
        << error;
    Start();
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(log).find("The first frame ran.") != std::string::npos; }))
        << Log();
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindow(kSampleWindowTitle)) != 0; })) << Log();
    const std::string text = ReadFileText(log);
    EXPECT_NE(text.find("The main window is shown."), std::string::npos) << text;
    EXPECT_NE(text.find("Renderer: "), std::string::npos) << text;
    // Frames go on in the window until it is closed.
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << Log();

    SendClose(window);
    EXPECT_EQ(WaitForExit(), 0) << Log();
    EXPECT_NE(ReadFileText(log).find("Unloading the scene entities"), std::string::npos) << Log();
    EXPECT_EQ(FindWindow(kSampleWindowTitle), 0u);
}

// The sample's project size (1024 x 768) on a 1280 x 1024 display: the frame
// is drawn into an intermediate target and stretched into a 1280 x 960
// letterbox between two black bands of 32 rows.
class SampleFullScreenFirstStartTest : public SampleWindowedRunTest
{
protected:
    const char* Screen() const override { return "1280x1024x24"; }
};

TEST_F(SampleFullScreenFirstStartTest, TheLetterboxedFrameReachesTheScreenWithoutAGLError)
{
    const char* reason = nullptr;
    if (!IsEglAvailable(&reason))
        GTEST_SKIP() << "no EGL driver can be reached here, and the sample's window draws through OpenGL: "
                     << (reason ? reason : "unknown");
    std::string error;
    // With the sample's scripts, which draw its cubes and end the run at frame 60.
    ASSERT_TRUE(WriteSampleProject(SampleDataFolderFor(player.string()), GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                   SampleVariant::Complete, error, GANNET_ENGINE_ASSEMBLY,
                                   GANNET_SAMPLE_SCRIPTS_ASSEMBLY))
        << error;
    Start(false);
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(log).find("TurnCubes: frame 1\n") != std::string::npos; }))
        << Log();
    // Black pixels of the bands above and below the letterbox and of the
    // letterbox itself, every fourth pixel of every fourth row.
    struct Counts
    {
        int bands = 0, blackBands = 0, picture = 0, blackPicture = 0;
    } counts;
    const auto capture = [&] {
        counts = Counts();
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1280, 1024, AllPlanes, ZPixmap);
        if (!image)
            return false;
        for (int y = 0; y < 1024; y += 4)
            for (int x = 0; x < 1280; x += 4)
            {
                const bool band = y < 32 || y >= 992;
                const bool black = (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
                (band ? counts.bands : counts.picture) += 1;
                (band ? counts.blackBands : counts.blackPicture) += black ? 1 : 0;
            }
        XDestroyImage(image);
        return counts.blackPicture < counts.picture / 100;
    };
    EXPECT_TRUE(WaitFor(capture, 10)) << counts.blackPicture << " of " << counts.picture
                                      << " pixels of the letterbox are black: the frame does not reach the screen\n"
                                      << Log();
    EXPECT_EQ(counts.blackBands, counts.bands) << "the bands above and below the letterbox are black";

    EXPECT_EQ(WaitForExit(), 0) << Log();
    const std::string text = ReadFileText(log);
    EXPECT_EQ(text.find("OpenGL error"), std::string::npos) << text;
    EXPECT_EQ(text.find("error line"), std::string::npos) << text;
}

} // namespace
