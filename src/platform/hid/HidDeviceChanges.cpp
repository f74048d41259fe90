/*
 * Drains an inotify queue on a device folder and turns its hidraw events into Windows-style
 * arrival and removal calls. Start opens the descriptor that the owner waits on, Dispatch reads it
 * until it is empty, and Stop closes it. Each call carries the address of a broadcast kept in a
 * ring inside the monitor, so the monitor must outlive the receiver's use of that address.
 */
#include "platform/hid/HidDeviceChanges.h"

#include "platform/windows/SystemServices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// The interface class that the window system names HID devices by.
constexpr InterfaceClassId kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

} // namespace

bool operator==(const InterfaceClassId& a, const InterfaceClassId& b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof(a.data4)) == 0;
}

const InterfaceClassId& GetHidInterfaceClass()
{
    return kHidInterfaceClass;
}

void MakeHidDeviceBroadcast(const char* path, DeviceInterfaceBroadcast& broadcast)
{
    broadcast = DeviceInterfaceBroadcast();
    broadcast.classId = kHidInterfaceClass;
    Utf8ToUtf16(path, broadcast.name, kDeviceBroadcastNameCapacity);
}

HidHotplugMonitor::~HidHotplugMonitor()
{
    Stop();
}

bool HidHotplugMonitor::Start(const char* folder)
{
    Stop();
    if (!folder || std::strlen(folder) >= sizeof(m_Folder))
        return false;
    // Non-blocking, so that the read loop in Dispatch ends with EAGAIN once the queue is empty
    // instead of waiting.
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return false;
    if (inotify_add_watch(descriptor, folder, kWatchedEvents) < 0)
    {
        // m_Descriptor is still -1 here, so a failed Start leaves the monitor stopped.
        close(descriptor);
        return false;
    }
    std::strcpy(m_Folder, folder);
    m_Descriptor = descriptor;
    return true;
}

void HidHotplugMonitor::Stop()
{
    if (m_Descriptor >= 0)
        close(m_Descriptor);
    m_Descriptor = -1;
}

int HidHotplugMonitor::Dispatch(PostCall post, void* context)
{
    if (m_Descriptor < 0 || !post)
        return 0;
    int changes = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(m_Descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Moves on before the filter below, so that a skipped event cannot stall the loop.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Events about the watched folder itself carry no name and have len 0.
            if (!event->len || std::strncmp(event->name, "hidraw", 6) != 0 || (event->mask & IN_ISDIR))
                continue;
            // Holds the longest case: 255 characters of folder, the separator, a 255-character
            // name and the terminator make 512.
            char path[sizeof(m_Folder) + 256];
            std::snprintf(path, sizeof(path), "%s/%s", m_Folder, event->name);
            // The device manager sets a node's access rights after making it,
            // so a change of attributes counts as a (second) arrival.
            const bool arrival = (event->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) != 0;
            // With 16 slots, the 17th change overwrites the broadcast of the first.
            DeviceInterfaceBroadcast& broadcast = m_Broadcasts[m_NextSlot];
            m_NextSlot = (m_NextSlot + 1) % kSlots;
            MakeHidDeviceBroadcast(path, broadcast);
            post(arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<intptr_t>(&broadcast),
                 context);
            ++changes;
        }
    }
    return changes;
}
