// Packets of any bytes handed to the host registry client as if they came
// from the registry: answer tables of any shape, row ids, redirects and
// notices with any announced length. No crash; every host kept has its
// title, port and identifier and addresses of at most 16 characters, and
// only the registry's codes reach its events.
#include "FuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/SecondaryNetworkManager.h"
#include "object/ManagerTable.h"

#include <set>
#include <utility>

namespace
{

std::vector<std::pair<NetworkEvent, int32_t>> g_RegistryEvents;

SecondaryNetworkManager& RegistryUnderTest()
{
    static SecondaryNetworkManager* registry = [] {
        // The network manager is there as in the player, and never serves.
        SetManager(kNetworkManagerSlot,
                   NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0));
        SecondaryNetworkManager* made =
            NewTagged<SecondaryNetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kSecondaryNetworkManagerSlot, made);
        return made;
    }();
    return *registry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetNetworkEventSink([](NetworkEvent event, int32_t code) { g_RegistryEvents.emplace_back(event, code); });
    SecondaryNetworkManager& registry = RegistryUnderTest();
    GetNetworkManager()->SetDebugLevel(2);
    FuzzInput input(data, size);
    // The input is a list of packets, each a 16-bit length and its bytes.
    while (!input.Empty())
    {
        uint32_t length = input.Byte();
        length = length << 8 | input.Byte();
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length && !input.Empty(); ++i)
            bytes.push_back(input.Byte());
        if (bytes.empty())
            continue;
        // Without a category a redirect asks for nothing, so no peer reaches
        // the addresses the input names.
        registry.OnQuit();
        registry.SetRegistryAddress(SystemAddress::FromNet(MakeLoopbackAddress(23466)));
        Packet packet;
        packet.systemAddress = registry.GetRegistryAddress();
        packet.data = bytes.data();
        packet.length = uint32_t(bytes.size());
        packet.bitSize = packet.length * 8;
        g_RegistryEvents.clear();
        registry.HandlePacket(packet);
        for (const HostRecord& host : registry.GetHosts())
        {
            FUZZ_CHECK(!host.title.empty() && host.port != 0 && !host.hostGuid.empty());
            for (const String& address : host.addresses)
                FUZZ_CHECK(!address.empty() && address.size() <= 16);
        }
        static const std::set<std::pair<NetworkEvent, int32_t>> kAllowed = {
            {NetworkEvent::HostRegistryConnectFailed, 15}, {NetworkEvent::HostRegistryConnectFailed, 16},
            {NetworkEvent::HostRegistryConnectFailed, 22}, {NetworkEvent::HostRegistryDisconnected, 19},
            {NetworkEvent::HostRegistryDisconnected, 20},  {NetworkEvent::HostRegistryEvent, 3},
            {NetworkEvent::HostRegistryEvent, 4},
        };
        for (const auto& seen : g_RegistryEvents)
            FUZZ_CHECK(kAllowed.count(seen) == 1);
    }
    SetNetworkEventSink(nullptr);
    return 0;
}
