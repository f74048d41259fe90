#include "platform/network/LocalAddresses.h"

#include "core/log/LogMessage.h"
#include "platform/network/SocketLayer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kMostInterfaces = 64;

// A public address; connecting a UDP socket to it sends nothing.
NetAddress g_LocalProbe{htonl(0x08080808u), 80};

void LocalAddressError(const char* what, int code)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s (error %d: %s)", what, code, std::strerror(code));
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

} // namespace

void SetLocalAddressProbe(const NetAddress& probe)
{
    g_LocalProbe = probe;
}

int32_t ListLocalAddresses(char slots[kLocalAddressSlots][kLocalAddressSlotSize])
{
    std::memset(slots, 0, kLocalAddressSlots * kLocalAddressSlotSize);
    InterfaceRecord interfaces[kMostInterfaces];
    errno = 0;
    const int found = ListInterfaces(interfaces, kMostInterfaces);
    if (found < 0)
    {
        LocalAddressError("The machine's IPv4 addresses could not be read", errno);
        return 0;
    }
    int32_t count = 0;
    for (int i = 0; i < found && i < kMostInterfaces && count < int32_t(kLocalAddressSlots); ++i)
    {
        const String text = AddressToText(NetAddress{interfaces[i].address, 0}, false);
        if (text == "127.0.0.1")
            continue;
        std::snprintf(slots[count], kLocalAddressSlotSize, "%s", text.c_str());
        ++count;
    }
    return count;
}

bool IsPrivateAddressValue(uint32_t value)
{
    return (value > 0x0A000000u && value < 0x0AFFFFFFu) || (value > 0xA9FE0000u && value < 0xA9FEFFFFu) ||
           (value > 0xAC100000u && value < 0xAC1FFFFFu) || (value > 0xC0A80000u && value < 0xC0A8FFFFu) ||
           value == 0x7F000001u;
}

bool IsPublicAddress()
{
    char slots[kLocalAddressSlots][kLocalAddressSlotSize];
    const int32_t count = ListLocalAddresses(slots);
    for (int32_t i = 0; i < count; ++i)
    {
        NetAddress address;
        if (AddressFromText(slots[i], address) && !IsPrivateAddressValue(ntohl(address.address)))
            return true;
    }
    return false;
}

String GetLocalAddressText()
{
    String result(kDefaultLocalAddressText);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
    {
        LocalAddressError("The local-address probe could not open a socket", errno);
        return result;
    }
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_addr.s_addr = g_LocalProbe.address;
    probe.sin_port = htons(g_LocalProbe.port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0)
        LocalAddressError("The local-address probe could not connect", errno);
    else
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            LocalAddressError("The local-address probe could not read its address", errno);
        else
            result = AddressToText(NetAddress{local.sin_addr.s_addr, 0}, false);
    }
    ::close(fd);
    return result;
}
