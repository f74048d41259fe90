#pragma once

#include "network/peer/NetworkPeer.h"

#include <cstdint>

class NetworkManager;

// The reachability test's probe to the service (with the game server's
// listening port) and the service's reply; NAT-type detection's request and result.
constexpr uint8_t kIdReachabilityProbe = 253;
constexpr uint8_t kIdReachabilityProbeReply = 254;
constexpr uint8_t kIdNatTypeDetectionRequest = 107;
constexpr uint8_t kIdNatTypeDetectionResult = 108;
// A test that runs longer than this fails; a failed one is kept as long.
constexpr int64_t kReachabilityTestSeconds = 60;

// The NAT-type detection client: asks the service to classify the NAT in
// front of this peer; the result (108, then the kind byte) comes back as a
// packet of the peer.
class NatTypeDetectionClient final : public PeerPlugin
{
public:
    bool DetectNatType(NetworkPeer& peer, const SystemAddress& service);
};

// Whether other machines can reach this one, asked of an outside
// reachability-test service over a peer of its own: a server test (the
// service connects back to the game server) or a NAT test.
class ReachabilityTester
{
public:
    // Resolves the service's built-in host name into the manager's service
    // address when that is still 0.
    ReachabilityTester(NetworkManager& manager, SystemAddress& serviceAddressRecord);
    ~ReachabilityTester();
    ReachabilityTester(const ReachabilityTester&) = delete;
    ReachabilityTester& operator=(const ReachabilityTester&) = delete;

    int32_t Run(bool natTest);
    int32_t Poll();
    void Finish(int32_t result);

    int32_t status = -1;
    // 0 idle, 1 NAT test running, 2 server test running.
    int32_t phase = 0;
    NetworkPeer* peer = nullptr;
    NatTypeDetectionClient detector;
    SystemAddress serviceAddress;
    int64_t lastTestTime = 0;

private:
    void OnServiceConnected();
    bool ConnectToService();
    NetworkManager& m_Manager;
};
