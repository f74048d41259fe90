#pragma once

#include "network/peer/NetworkPeer.h"
#include "object/Manager.h"

constexpr int32_t kSecondaryNetworkManagerClassId = 155;

// The host registry client (manager slot 14). Its registry address decides
// which packets of the network manager's peer are its own; what it does with
// them, and its own query peer, come with the host registry.
class SecondaryNetworkManager : public GlobalManager
{
    GANNET_CLASS(SecondaryNetworkManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    SecondaryNetworkManager(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}

    const SystemAddress& GetRegistryAddress() const { return m_RegistryAddress; }
    void SetRegistryAddress(const SystemAddress& address) { m_RegistryAddress = address; }

    // A packet of the registry server; ignored until the host registry exists.
    virtual void HandlePacket(Packet& packet) { (void)packet; }
    // Per frame (frame hook 59) and at quit: nothing yet.
    virtual void Update() {}
    virtual void OnQuit() {}

    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

private:
    SystemAddress m_RegistryAddress;
};
