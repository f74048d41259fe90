#include "multiplayer/ReachabilityTester.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "platform/network/LocalAddresses.h"

namespace
{

constexpr const char* kReachabilityServiceHostName = "reach.gannet-services.net";
constexpr uint32_t kServiceConnectAttempts = 12;
constexpr uint32_t kServiceConnectIntervalMs = 500;
constexpr uint32_t kTesterShutdownMs = 200;

} // namespace

bool NatTypeDetectionClient::DetectNatType(NetworkPeer& peer, const SystemAddress& service)
{
    const uint8_t request[1] = {kIdNatTypeDetectionRequest};
    return peer.Send(request, 1, Priority::High, Reliability::Reliable, 0, service, false);
}

ReachabilityTester::ReachabilityTester(NetworkManager& manager, SystemAddress& record) : m_Manager(manager)
{
    if (record.binaryAddress == 0)
        ResolveAddress(record, kReachabilityServiceHostName, "the reachability service");
    serviceAddress = record;
    peer = NewTagged<NetworkPeer>(kNetworkPeerCategory);
    peer->AttachPlugin(&detector);
}

ReachabilityTester::~ReachabilityTester()
{
    peer->DetachPlugin(&detector);
    DeleteTagged(peer, kNetworkPeerCategory);
}

void ReachabilityTester::Finish(int32_t result)
{
    status = result;
    phase = 0;
    peer->Shutdown(kTesterShutdownMs, 0, Priority::Low);
}

bool ReachabilityTester::ConnectToService()
{
    if (peer->Connect(serviceAddress.ToText(false).c_str(), serviceAddress.port, nullptr, 0, kServiceConnectAttempts,
                      kServiceConnectIntervalMs))
        return true;
    NetLogError("Failed to connect to the reachability service at %s", serviceAddress.ToText(true).c_str());
    return false;
}

int32_t ReachabilityTester::Run(bool natTest)
{
    const int64_t now = m_Manager.GetWallSeconds();
    if (status == -2)
    {
        if (now - lastTestTime <= kReachabilityTestSeconds)
            return -2;
        lastTestTime = now;
        status = -1;
    }
    if (phase > 0)
        return -1;
    if (!peer->IsActive() && !peer->Startup(2, 1, 0))
    {
        NetLogError("The reachability tester's peer could not start");
        return -2;
    }
    lastTestTime = now;
    if (IsPublicAddress() && !natTest)
    {
        NetLogInfo("This machine has a public address");
        if (m_Manager.GetRole() == kRoleServer)
        {
            if (!ConnectToService())
                return -2;
            phase = 2;
            status = -1;
            return -1;
        }
        Finish(4);
        return 4;
    }
    if (!peer->IsConnected(serviceAddress))
    {
        NetLogInfo("Connecting to the reachability service at %s", serviceAddress.ToText(true).c_str());
        if (!ConnectToService())
            return -2;
    }
    phase = 1;
    status = -1;
    return -1;
}

void ReachabilityTester::OnServiceConnected()
{
    if (phase == 1)
    {
        NetLogInfo("Asking the reachability service for the kind of NAT");
        detector.DetectNatType(*peer, serviceAddress);
    }
    else if (phase == 2)
    {
        BitStream probe;
        probe.Write(kIdReachabilityProbe);
        probe.Write(int32_t(m_Manager.GetListenPort()));
        peer->Send(probe, Priority::High, Reliability::Reliable, 0, serviceAddress, false);
        NetLogInfo("Asking the reachability service to reach port %d", int(m_Manager.GetListenPort()));
    }
}

int32_t ReachabilityTester::Poll()
{
    if (phase > 0 && m_Manager.GetWallSeconds() - lastTestTime > kReachabilityTestSeconds)
    {
        LogMessage("The reachability test got no answer within 60 seconds", 0, __FILE__, __LINE__, 4);
        status = -2;
        phase = 0;
        return -2;
    }
    if (!peer->IsActive() || phase == 0)
        return status;
    while (Packet* packet = peer->Receive())
    {
        const uint8_t id = packet->length ? packet->data[0] : 0;
        bool finish = false;
        switch (id)
        {
        case kIdAlreadyConnected:
            NetLogInfo("Already connected to the reachability service");
            [[fallthrough]];
        case kIdConnectionAccepted:
            OnServiceConnected();
            break;
        case kIdConnectionAttemptFailed:
        case kIdDisconnectionNotification:
            NetLogInfo("The reachability service could not be reached or left (%d)", int(id));
            status = -2;
            finish = true;
            break;
        case kIdNoFreeIncomingConnections:
        case kIdConnectionLost:
            NetLogError("The connection to the reachability service failed (%d)", int(id));
            status = -2;
            finish = true;
            break;
        case kIdConnectionBanned:
            NetLogInfo("The reachability service refused this machine");
            status = -2;
            finish = true;
            break;
        case kIdNatTypeDetectionResult:
        {
            static const int32_t kResults[] = {2, 7, 8, 5, 6};
            const uint8_t kind = packet->length >= 2 ? packet->data[1] : 0xFF;
            if (kind < 5)
                status = kResults[kind];
            else
            {
                NetLogError("The reachability service gave an unknown kind of NAT: %d", int(kind));
                status = -2;
            }
            finish = true;
            break;
        }
        case kIdReachabilityProbeReply:
            status = 3;
            finish = true;
            break;
        default:
            NetLogInfo("Message id %d from %s during the reachability test", int(id),
                       packet->systemAddress.ToText(true).c_str());
            break;
        }
        peer->DeallocatePacket(packet);
        if (finish)
        {
            phase = 0;
            peer->Shutdown(kTesterShutdownMs, 0, Priority::Low);
            break;
        }
    }
    return status;
}

int32_t NetworkManager::TestReachability(bool natTest, bool force)
{
    if (m_ReachabilityStatus == -1 || force)
    {
        if (!m_ReachabilityTester)
            m_ReachabilityTester = NewTagged<ReachabilityTester>(kNetworkPeerCategory, *this, m_ReachabilityServiceAddress);
        m_ReachabilityStatus = m_ReachabilityTester->Run(natTest);
    }
    return m_ReachabilityStatus;
}

void NetworkManager::SetReachabilityService(const SystemAddress& address)
{
    m_ReachabilityServiceAddress = address;
    if (!m_ReachabilityTester)
        m_ReachabilityTester = NewTagged<ReachabilityTester>(kNetworkPeerCategory, *this, m_ReachabilityServiceAddress);
    m_ReachabilityTester->serviceAddress = address;
    m_ReachabilityTester->status = -1;
    m_ReachabilityTester->phase = 0;
    m_ReachabilityTester->peer->Shutdown(kTesterShutdownMs, 0, Priority::Low);
    m_ReachabilityStatus = -1;
}

void NetworkManager::DestroyReachabilityTester()
{
    if (m_ReachabilityTester)
        DeleteTagged(m_ReachabilityTester, kNetworkPeerCategory);
    m_ReachabilityTester = nullptr;
}
