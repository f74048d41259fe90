// Packets of any bytes handed to the network manager as its peer delivers
// them, each routed by its id (the first byte, or byte 9 after a timestamp;
// connection-accepted and join answers from one address, so join answers of
// any shape are read):
// library events, remote calls, relayed frames and unknown ids are logged or
// turned into events, never a crash, and only the codes of the id table reach
// the connect-failed event.
#include "FuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"

#include <set>

namespace
{

std::vector<int32_t> g_Codes;

void RecordEvent(NetworkEvent event, int32_t code)
{
    if (event == NetworkEvent::ConnectFailed)
        g_Codes.push_back(code);
}

NetworkManager& ManagerUnderTest()
{
    static NetworkManager* manager = [] {
        NetworkManager* made = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, made);
        return made;
    }();
    return *manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetNetworkEventSink(&RecordEvent);
    NetworkManager& manager = ManagerUnderTest();
    manager.SetDebugLevel(2);
    FuzzInput input(data, size);
    // The input is a list of packets, each a length byte and its bytes.
    while (!input.Empty())
    {
        const uint32_t length = input.Byte();
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length && !input.Empty(); ++i)
            bytes.push_back(input.Byte());
        if (bytes.empty())
            continue;
        Packet packet;
        // A connection accepted and a join answer come from one address, so
        // that the answer is read as the server's.
        const bool fromServer = bytes[0] == kIdConnectionAccepted || bytes[0] == kIdJoinAccepted;
        packet.systemAddress = SystemAddress::FromNet(MakeLoopbackAddress(uint16_t(fromServer ? 999 : 1000 + length)));
        packet.data = bytes.data();
        packet.length = uint32_t(bytes.size());
        packet.bitSize = packet.length * 8;
        uint8_t id = bytes[0];
        if (id == kIdTimestamp && bytes.size() > 9)
            id = bytes[9];
        g_Codes.clear();
        manager.HandlePacket(packet, id);
        static const std::set<int32_t> kAllowed = {15, 16, 18, 21, 22, 23, 69, 71, 73};
        for (int32_t code : g_Codes)
            FUZZ_CHECK(kAllowed.count(code) == 1 && code == id);
    }
    SetNetworkEventSink(nullptr);
    return 0;
}
