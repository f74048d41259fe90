#include "support/VirtualDisplay.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr const char* kServerPath = "/usr/bin/Xvfb";

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    if (m_Server > 0)
    {
        kill(m_Server, SIGTERM);
        waitpid(m_Server, nullptr, 0);
    }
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
