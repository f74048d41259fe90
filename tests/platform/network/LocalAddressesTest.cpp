/*
 * Tests private-range checks, the listing of local addresses and the choice of the machine's own
 * address text. A replaceable lister reads its interfaces from a global table, so results do not
 * depend on the machine. Tests fill that table or set the failure flag before calling, and the
 * fixture resets both, along with the lister and the probe.
 */
#include "platform/network/LocalAddresses.h"

#include "platform/network/SocketLayer.h"

#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Global because the lister is installed as a plain function and has no argument for test state.
std::vector<std::string> g_InterfaceTable;
bool g_InterfaceTableFails = false;

int TableInterfaces(InterfaceRecord* out, int max)
{
    if (g_InterfaceTableFails)
    {
        // Fails as a system call does, with -1 and errno set.
        errno = EACCES;
        return -1;
    }
    int count = 0;
    for (const std::string& text : g_InterfaceTable)
    {
        // The caller's array holds max records, so a longer table is cut there.
        if (count == max)
            break;
        NetAddress address;
        AddressFromText(text.c_str(), address);
        out[count++] = InterfaceRecord{kInterfaceUp, address.address, 0};
    }
    return count;
}

class LocalAddressesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_InterfaceTable.clear();
        g_InterfaceTableFails = false;
        SetInterfaceLister(&TableInterfaces);
    }
    void TearDown() override
    {
        SetInterfaceLister(nullptr);
        SetLocalAddressProbe(NetAddress{htonl(0x08080808u), 80});
    }
};

TEST_F(LocalAddressesTest, PrivateRangesHaveExclusiveBounds)
{
    const struct
    {
        const char* text;
        bool isPrivate;
    } cases[] = {
        {"10.0.0.1", true},     {"172.16.0.1", true},       {"192.168.1.1", true}, {"169.254.1.1", true},
        {"127.0.0.1", true},    {"10.0.0.0", false},        {"10.255.255.255", false},
        {"192.168.255.255", false}, {"172.31.255.255", false}, {"8.8.8.8", false},  {"127.0.0.2", false},
    };
    for (const auto& c : cases)
    {
        NetAddress address;
        ASSERT_TRUE(AddressFromText(c.text, address));
        // The parsed address is in network order, but the check takes host order.
        EXPECT_EQ(IsPrivateAddressValue(ntohl(address.address)), c.isPrivate) << c.text;
    }
}

TEST_F(LocalAddressesTest, ListingSkipsLoopbackAndStopsAtTenSlots)
{
    char slots[kLocalAddressSlots][kLocalAddressSlotSize];
    g_InterfaceTable = {"127.0.0.1"};
    EXPECT_EQ(ListLocalAddresses(slots), 0);
    EXPECT_FALSE(IsPublicAddress()) << "a loopback-only machine is not public";

    g_InterfaceTable = {"127.0.0.1", "192.168.1.20"};
    for (int i = 0; i < 12; ++i)
        g_InterfaceTable.push_back("10.0.0." + std::to_string(i + 1));
    EXPECT_EQ(ListLocalAddresses(slots), 10);
    EXPECT_STREQ(slots[0], "192.168.1.20");
    EXPECT_STREQ(slots[9], "10.0.0.9");
    EXPECT_FALSE(IsPublicAddress());
    g_InterfaceTable.insert(g_InterfaceTable.begin(), "203.0.113.7");
    EXPECT_TRUE(IsPublicAddress()) << "one public address is enough";

    LogCapture log;
    g_InterfaceTableFails = true;
    EXPECT_EQ(ListLocalAddresses(slots), 0);
    // The slots still held the earlier listing, so a failure has to empty the first one.
    EXPECT_EQ(slots[0][0], 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, 1u);
}

TEST_F(LocalAddressesTest, LocalAddressTextFacesTheProbe)
{
    // A probe on the loopback address makes the loopback address the local one.
    SetLocalAddressProbe(MakeLoopbackAddress(80));
    EXPECT_EQ(GetLocalAddressText(), "127.0.0.1");
    // A probe no socket can connect to (port 0): the default text and an error line.
    LogCapture log;
    SetLocalAddressProbe(NetAddress{htonl(0xFFFFFFFFu), 80});
    const String text = GetLocalAddressText();
    EXPECT_EQ(std::string(text.c_str()), std::string(kDefaultLocalAddressText));
    EXPECT_EQ(std::strlen(kDefaultLocalAddressText), 7u);
    EXPECT_FALSE(log.Records().empty());
}

} // namespace
