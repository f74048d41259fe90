#include "platform/windows/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace
{

constexpr char kDesktopOpener[] = "xdg-open";

bool SpawnProgram(const char* program, const char* argument)
{
    char* arguments[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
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

ShellLauncher s_Launcher = SpawnProgram;

bool IsSchemeCharacter(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

void SetShellLauncher(ShellLauncher launcher)
{
    s_Launcher = launcher ? launcher : SpawnProgram;
}

bool ShellOpenFile(const char* verb, const char* path)
{
    (void)verb;
    if (!path || !*path)
        return false;
    return s_Launcher(kDesktopOpener, path);
}

bool IsOpenableUrl(const char* url)
{
    if (!url || !IsSchemeCharacter(url[0], true))
        return false;
    size_t i = 1;
    while (IsSchemeCharacter(url[i], false))
        ++i;
    if (url[i] != ':' || url[i + 1] == '\0')
        return false;
    for (const char* c = url; *c; ++c)
    {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

int32_t ShellOpenUrl(const char* url)
{
    // A scheme starts with a letter, so "-" can never lead an accepted URL.
    if (!IsOpenableUrl(url))
        return kShellOpenRefused;
    return s_Launcher(kDesktopOpener, url) ? kShellOpenStarted : kShellOpenNotStarted;
}
