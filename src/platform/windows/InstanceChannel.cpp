#include "platform/windows/InstanceChannel.h"

#include "core/containers/HashFunctions.h"
#include "core/system/SystemClock.h"
#include "core/system/SystemThreads.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The probe and the answer start with these bytes, so that nothing else that
// happens to connect is taken for an instance of ours.
constexpr char kProbeBytes[8] = {'G', 'N', 'T', 'P', 'R', 'O', 'B', 'E'};
constexpr char kAnswerBytes[8] = {'G', 'N', 'T', 'H', 'E', 'R', 'E', '!'};
constexpr const char* kLockSuffix = ".lock";
// The private runtime folder when the session names none.
constexpr const char* kFallbackRuntimePrefix = "/tmp/gannet-runtime-";

std::mutex s_Lock;
std::string s_RuntimeFolder;
InstanceWindowOperations s_WindowOperations;

struct Listener
{
    int socket = -1;
    int wake[2] = {-1, -1};
    uint32_t message = 0;
    InstanceAnswerFunction answer = nullptr;
    SystemThread thread;
};
Listener s_Listener;

// A folder only we can write, or empty: the lock must not sit where another
// user could replace it.
std::string PrivateRuntimeFolder()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        folder = s_RuntimeFolder;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (folder.empty() && runtime && runtime[0] == '/')
        folder = runtime;
    if (folder.empty())
    {
        folder = kFallbackRuntimePrefix + std::to_string(getuid());
        mkdir(folder.c_str(), 0700);
    }
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 022) != 0)
        return std::string();
    return folder;
}

// The channel is the abstract socket of that name. Abstract names are shared
// by every user of the network namespace, so both ends check the other's user
// id: another user can at most occupy the name (our instances then do not
// find each other and each starts), never ask us or answer us.
bool ChannelAddress(const char* channelName, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const size_t size = channelName ? std::strlen(channelName) : 0;
    if (size == 0 || size + 1 > sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + 1, channelName, size);
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
    return true;
}

bool PeerIsSameUser(int socket)
{
    ucred credentials;
    socklen_t size = sizeof(credentials);
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

int64_t MonotonicMilliseconds()
{
    return int64_t(CounterTicksToNanoseconds(ReadHighResolutionCounter()) / 1000000u);
}

// Reads or writes exactly size bytes before the deadline on a non-blocking socket.
template <class Step> bool TransferAll(int socket, char* data, size_t size, int64_t deadline, short events, Step step)
{
    while (size > 0)
    {
        const ssize_t done = step(socket, data, size);
        if (done > 0)
        {
            data += done;
            size -= size_t(done);
            continue;
        }
        if (done == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        const int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return false;
        pollfd entry = {socket, events, 0};
        if (poll(&entry, 1, int(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

bool ReceiveAll(int socket, char* data, size_t size, int64_t deadline)
{
    return TransferAll(socket, data, size, deadline, POLLIN,
                       [](int s, char* d, size_t n) { return recv(s, d, n, MSG_DONTWAIT); });
}

bool SendAll(int socket, const char* data, size_t size, int64_t deadline)
{
    return TransferAll(socket, const_cast<char*>(data), size, deadline, POLLOUT,
                       [](int s, char* d, size_t n) { return send(s, d, n, MSG_DONTWAIT | MSG_NOSIGNAL); });
}

void AnswerOne(int connection)
{
    // Only our own user's fixed probe gets an answer.
    if (!PeerIsSameUser(connection))
        return;
    char probe[sizeof(kProbeBytes) + 4];
    if (!ReceiveAll(connection, probe, sizeof(probe), MonotonicMilliseconds() + kInstanceProbeTimeoutMs) ||
        std::memcmp(probe, kProbeBytes, sizeof(kProbeBytes)) != 0)
        return;
    uint32_t message = 0;
    std::memcpy(&message, probe + sizeof(kProbeBytes), 4);
    uint64_t window = 0;
    if (message != s_Listener.message || !s_Listener.answer || !s_Listener.answer(message, window))
        return;
    char reply[sizeof(kAnswerBytes) + 8];
    std::memcpy(reply, kAnswerBytes, sizeof(kAnswerBytes));
    std::memcpy(reply + sizeof(kAnswerBytes), &window, 8);
    SendAll(connection, reply, sizeof(reply), MonotonicMilliseconds() + kInstanceProbeTimeoutMs);
}

void* ListenLoop(void*)
{
    SystemSetCurrentThreadName("InstanceListener");
    for (;;)
    {
        pollfd entries[2] = {{s_Listener.socket, POLLIN, 0}, {s_Listener.wake[0], POLLIN, 0}};
        if (poll(entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (entries[1].revents)
            return nullptr;
        const int connection = accept4(s_Listener.socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        AnswerOne(connection);
        close(connection);
    }
}

} // namespace

uint32_t CreateInstanceLock(const char* name, intptr_t& handle)
{
    handle = -1;
    const std::string folder = PrivateRuntimeFolder();
    if (folder.empty() || !name || !name[0])
        return kInstanceLockAccessDenied;
    std::string file(name);
    for (char& c : file)
    {
        if (c == '/')
            c = '-';
    }
    const std::string path = folder + "/" + file + kLockSuffix;
    const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        return kInstanceLockAccessDenied;
    while (flock(lock, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;
        const bool held = errno == EWOULDBLOCK;
        close(lock);
        return held ? kInstanceLockAlreadyExists : kInstanceLockAccessDenied;
    }
    handle = lock;
    return kInstanceLockCreated;
}

void CloseInstanceLock(intptr_t handle)
{
    if (handle >= 0)
        close(int(handle));
}

uint32_t QueryDesktopName(char* buffer, uint32_t capacity, uint32_t& size)
{
    const char* display = std::getenv("DISPLAY");
    std::string name = display && display[0] ? std::string(display) : "headless" + std::to_string(getsid(0));
    size = uint32_t(name.size() + 1);
    if (!buffer || capacity < size)
        return kInstanceBufferTooSmall;
    std::memcpy(buffer, name.c_str(), size);
    return 0;
}

uint32_t RegisterInstanceMessage(const char* name)
{
    if (!name || !name[0])
        return 0;
    return 0xC000u + (FNV1aStringHash(name) % 0x4000u);
}

bool StartInstanceListener(const char* channelName, uint32_t message, InstanceAnswerFunction answer)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Listener.socket >= 0)
        return false;
    sockaddr_un address;
    socklen_t length = 0;
    if (!ChannelAddress(channelName, address, length))
        return false;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0 ||
        pipe2(s_Listener.wake, O_CLOEXEC) != 0)
    {
        close(listener);
        return false;
    }
    s_Listener.socket = listener;
    s_Listener.message = message;
    s_Listener.answer = answer;
    uint32_t threadId = 0;
    if (!SystemThreadCreate(s_Listener.thread, ListenLoop, nullptr, 0, threadId))
    {
        close(listener);
        close(s_Listener.wake[0]);
        close(s_Listener.wake[1]);
        s_Listener = Listener();
        return false;
    }
    return true;
}

void StopInstanceListener()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Listener.socket < 0)
        return;
    const char wake = 1;
    if (write(s_Listener.wake[1], &wake, 1) < 0)
        std::perror("instance listener");
    SystemThreadJoin(s_Listener.thread);
    close(s_Listener.socket);
    close(s_Listener.wake[0]);
    close(s_Listener.wake[1]);
    s_Listener = Listener();
}

bool ProbeInstance(const char* channelName, uint32_t message, uint32_t timeoutMs, uint64_t& window)
{
    window = 0;
    sockaddr_un address;
    socklen_t length = 0;
    if (!ChannelAddress(channelName, address, length))
        return false;
    const int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    char request[sizeof(kProbeBytes) + 4];
    std::memcpy(request, kProbeBytes, sizeof(kProbeBytes));
    std::memcpy(request + sizeof(kProbeBytes), &message, 4);
    char reply[sizeof(kAnswerBytes) + 8];
    // The answer counts only from a listener of our own user.
    const bool answered = connect(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                          PeerIsSameUser(probe) && SendAll(probe, request, sizeof(request), deadline) &&
                          ReceiveAll(probe, reply, sizeof(reply), deadline) &&
                          std::memcmp(reply, kAnswerBytes, sizeof(kAnswerBytes)) == 0;
    close(probe);
    if (answered)
        std::memcpy(&window, reply + sizeof(kAnswerBytes), 8);
    return answered;
}

InstanceWindowOperations& GetInstanceWindowOperations()
{
    return s_WindowOperations;
}

void SetInstanceRuntimeFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_RuntimeFolder = folder ? folder : "";
}
