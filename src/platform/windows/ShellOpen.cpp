#include "platform/windows/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace
{

constexpr char kDesktopOpener[] = "xdg-open";

} // namespace

bool ShellOpenFile(const char* verb, const char* path)
{
    (void)verb;
    if (!path || !*path)
        return false;
    char opener[] = "xdg-open";
    char* arguments[] = {opener, const_cast<char*>(path), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, kDesktopOpener, nullptr, nullptr, arguments, environ) != 0)
        return false;
    // The opener may outlive this call; reap it whenever it ends.
    std::thread(
        [child]
        {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}
