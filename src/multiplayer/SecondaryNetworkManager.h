#pragma once

#include "core/containers/String.h"
#include "network/peer/LightweightDatabase.h"
#include "network/peer/NetworkPeer.h"
#include "object/Manager.h"

#include <cstdint>
#include <vector>

constexpr int32_t kSecondaryNetworkManagerClassId = 155;
constexpr uint16_t kDefaultRegistryPort = 23466;
constexpr int32_t kDefaultRegistryRefreshSeconds = 10;
// A host row is updated at most this often by AnnounceHost.
constexpr int64_t kRegistryAnnounceSpacingSeconds = 2;
// The query peer stops this long after the last query, unless a host is registered.
constexpr int64_t kRegistryQueryPeerIdleSeconds = 20;
constexpr uint32_t kRegistryHostCellCount = 8;

// The registry's own messages.
enum RegistryMessageId : uint8_t
{
    kIdRegistryRowId = 200,
    kIdRegistryRedirect = 201,
    kIdRegistryNotice = 202,
};

// One registered host as the registry reports it.
struct HostRecord
{
    int32_t natPunch = 0;
    String category;
    String title;
    int32_t playerCount = 0;
    int32_t maxPlayers = 0;
    std::vector<String> addresses;
    int32_t port = 0;
    uint8_t hasPassword = 0;
    String description;
    String hostGuid;
};

// The host registry client (manager slot 14): registers the server that the
// network manager runs with a registry service (over the network manager's
// peer, so the registry sees the game's own address and port), keeps the
// row current, removes it, and asks for the hosts of one category over a
// query peer of its own. Packets from the registry's address are handled here
// whichever peer received them.
class SecondaryNetworkManager : public GlobalManager
{
    GANNET_CLASS(SecondaryNetworkManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    SecondaryNetworkManager(MemoryCategory category, int32_t creationMode);
    ~SecondaryNetworkManager() override;
    void AboutToDestroy() override;

    const SystemAddress& GetRegistryAddress() const { return m_RegistryAddress; }
    void SetRegistryAddress(const SystemAddress& address) { m_RegistryAddress = address; }
    // An IPv4 address or a host name; false (address unchanged) when neither.
    bool SetRegistryAddressText(const String& text);
    String GetRegistryAddressText() const { return m_RegistryAddress.ToText(false); }
    void SetRegistryPort(uint16_t port) { m_RegistryAddress.port = port; }

    void AnnounceHost(String category, String title, String description);
    void WithdrawHost();
    void QueryHosts(const String& category);
    void ClearHosts() { m_Hosts.clear(); }
    void CopyHosts(std::vector<HostRecord>& out) const { out = m_Hosts; }
    const std::vector<HostRecord>& GetHosts() const { return m_Hosts; }
    void StopQueryPeer();
    // Handles the query peer's pending packets (the registry's answers) now.
    void PollHostList();

    // A packet of the registry, from the query peer or the network manager's.
    virtual void HandlePacket(Packet& packet);
    // Per frame (frame hook 59): row refreshes, the query peer's idle stop and its packets.
    virtual void Update();
    virtual void OnQuit();

    int32_t GetRefreshInterval() const { return m_RefreshInterval; }
    void SetRefreshInterval(int32_t seconds) { m_RefreshInterval = seconds; }
    bool GetExcludeHostFromCounts() const { return m_ExcludeHostFromCounts != 0; }
    void SetExcludeHostFromCounts(bool on) { m_ExcludeHostFromCounts = on ? 1 : 0; }
    int32_t GetRowId() const { return m_RowId; }
    bool IsAnnounced() const { return m_Announced != 0; }
    bool IsAnnounceConnectPending() const { return m_AnnounceConnectPending != 0; }
    bool IsQueryConnectPending() const { return m_QueryConnectPending != 0; }
    int64_t GetLastRowUpdateTime() const { return m_LastRowUpdateTime; }
    const String& GetCategory() const { return m_Category; }
    const String& GetTitle() const { return m_Title; }
    const String& GetDescription() const { return m_Description; }
    NetworkPeer* GetQueryPeer() { return m_QueryPeer; }
    const DatabaseCellUpdate* GetHostCells() const { return m_HostCells; }
    // The eight columns a host registers, in cell order.
    static const char* const kHostColumnNames[kRegistryHostCellCount];

    // Wall-clock seconds (tests move them).
    using WallClock = int64_t (*)();
    void SetWallClock(WallClock clock) { m_WallClock = clock; }

    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

private:
    int64_t Now() const;
    // spaced: ignored within two seconds of the last row update.
    void Announce(String category, String title, String description, bool spaced);
    void ResolveRegistry();
    bool EnsureRegistryConnection();
    bool BuildHostCells(const String& title, const String& description);
    void RefreshAnnouncement();
    void SendRowUpdate(bool withRowId);
    void StartQueryPeer();
    void ReadHostAnswer(Packet& packet);
    void HandleRedirect(Packet& packet);
    void DetachAnnounceClient();

    NetworkPeer* m_QueryPeer = nullptr;
    LightweightDatabaseClient m_QueryClient;
    LightweightDatabaseClient* m_AnnounceClient = nullptr;
    // The peer the announce client is attached to, if any.
    NetworkPeer* m_AnnouncePeer = nullptr;
    uint8_t m_AnnounceConnectPending = 0;
    uint8_t m_QueryConnectPending = 0;
    String m_Category;
    String m_Title;
    String m_Description;
    std::vector<HostRecord> m_Hosts;
    int32_t m_RowId = -1;
    uint8_t m_Announced = 0;
    int64_t m_LastRowUpdateTime = 0;
    SystemAddress m_RegistryAddress;
    uint8_t m_ProtocolTag[3] = {0x02, 0x00, 0x00};
    int32_t m_RefreshInterval = kDefaultRegistryRefreshSeconds;
    DatabaseCellUpdate m_HostCells[kRegistryHostCellCount];
    uint8_t m_ExcludeHostFromCounts = 0;
    int64_t m_LastQueryTime = 0;
    WallClock m_WallClock = nullptr;
};
