// Packets of any bytes arriving at the reachability tester's peer during a
// test (the first input byte picks the NAT test or the server test): no
// crash, and the status is always one of the tester's results.
#include "FuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/ReachabilityTester.h"
#include "object/ManagerTable.h"

#include <set>

namespace
{

NetworkManager& ReachabilityManagerUnderTest()
{
    static NetworkManager* manager = [] {
        NetworkManager* made = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, made);
        // A fixed clock: the 60-second limit never ends a test here.
        made->SetWallClock([] { return int64_t(1000); });
        made->SetReachabilityService(SystemAddress::FromNet(MakeLoopbackAddress(1)));
        return made;
    }();
    return *manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    NetworkManager& manager = ReachabilityManagerUnderTest();
    manager.SetDebugLevel(2);
    ReachabilityTester& tester = *manager.GetReachabilityTester();
    FuzzInput input(data, size);
    if (!tester.peer->IsActive() && !tester.peer->Startup(2, 1, 0))
        return 0;
    tester.phase = (input.Byte() & 1) ? 2 : 1;
    tester.status = -1;
    tester.lastTestTime = 1000;
    // The input is a list of packets, each a length byte and its bytes.
    while (!input.Empty() && tester.phase > 0)
    {
        const uint32_t length = input.Byte();
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length && !input.Empty(); ++i)
            bytes.push_back(input.Byte());
        if (bytes.empty())
            continue;
        tester.peer->PushPluginPacket(bytes.data(), uint32_t(bytes.size()), tester.serviceAddress);
        const int32_t status = tester.Poll();
        static const std::set<int32_t> kResults = {-1, -2, 2, 3, 5, 6, 7, 8};
        FUZZ_CHECK(kResults.count(status) == 1);
    }
    return 0;
}
