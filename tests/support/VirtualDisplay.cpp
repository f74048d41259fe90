#include "support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr const char* kServerPath = "/usr/bin/Xvfb";
constexpr int kTermGraceMilliseconds = 5000;
constexpr int kTermPollMilliseconds = 10;

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    if (m_Server <= 0)
        return;
    // Xvfb now and then catches the request to end and goes on waiting for
    // clients: after a grace period it is killed, so that a test never hangs
    // in its teardown.
    kill(m_Server, SIGTERM);
    for (int waited = 0; waited < kTermGraceMilliseconds; waited += kTermPollMilliseconds)
    {
        const pid_t ended = waitpid(m_Server, nullptr, WNOHANG);
        if (ended == m_Server || (ended < 0 && errno != EINTR))
            return;
        usleep(kTermPollMilliseconds * 1000);
    }
    kill(m_Server, SIGKILL);
    waitpid(m_Server, nullptr, 0);
}

bool VirtualDisplay::Start(const char* screen)
{
    if (m_Server > 0)
        return true;
    if (access(kServerPath, X_OK) != 0)
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t server = fork();
    if (server < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (server == 0)
    {
        // A test that dies without its teardown takes the server with it:
        // an orphan would keep the test's output open and stall ctest.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            _exit(127);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl(kServerPath, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    m_Server = server;
    if (number.empty())
        return false;
    m_Name = ":" + number;
    return true;
}
