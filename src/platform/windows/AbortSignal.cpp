#include "platform/windows/AbortSignal.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace
{

char s_Line[256];
size_t s_LineLength = 0;
volatile int s_Fd = 2;
struct sigaction s_Previous;
bool s_Installed = false;

void OnAbortSignal(int signal, siginfo_t* info, void* context)
{
    size_t written = 0;
    while (written < s_LineLength)
    {
        const ssize_t n = write(s_Fd, s_Line + written, s_LineLength - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // Pass the signal on: the earlier handler (the crash reporter) sees it,
    // or the default action ends the process with it.
    if (s_Previous.sa_flags & SA_SIGINFO)
    {
        if (s_Previous.sa_sigaction)
        {
            s_Previous.sa_sigaction(signal, info, context);
            return;
        }
    }
    else if (s_Previous.sa_handler == SIG_IGN)
    {
        return;
    }
    else if (s_Previous.sa_handler != SIG_DFL && s_Previous.sa_handler)
    {
        s_Previous.sa_handler(signal);
        return;
    }
    // The default action: abort() raises again once the handler returns; make
    // that raise end the process.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

void InstallAbortLine(int fd, const char* line)
{
    const size_t length = line ? std::strlen(line) : 0;
    s_LineLength = length < sizeof s_Line ? length : sizeof s_Line - 1;
    if (line)
        std::memcpy(s_Line, line, s_LineLength);
    s_Fd = fd;
    if (s_Installed)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnAbortSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGABRT, &action, &s_Previous) == 0)
        s_Installed = true;
}
