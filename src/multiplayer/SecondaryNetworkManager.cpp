#include "multiplayer/SecondaryNetworkManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"
#include "platform/network/LocalAddresses.h"
#include "platform/network/NetAddress.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace
{

// The registry service's built-in host name; an address set by scripts wins.
constexpr const char* kRegistryHostName = "hosts.gannet-services.net";
constexpr uint32_t kRegistryConnectAttempts = 12;
constexpr uint32_t kRegistryConnectIntervalMs = 500;
constexpr uint8_t kRowUpdateMode = 1;
// Columns of an answer row: the registry's own four, the eight host cells,
// then the registry's text of the host's GUID.
constexpr uint32_t kAnswerFirstCellColumn = 4;
constexpr uint32_t kAnswerGuidColumn = 12;
constexpr uint32_t kAddressEntrySize = kLocalAddressSlotSize;

constexpr DatabaseCellType kHostCellTypes[kRegistryHostCellCount] = {
    DatabaseCellType::Numeric, DatabaseCellType::Text,    DatabaseCellType::Numeric, DatabaseCellType::Numeric,
    DatabaseCellType::Numeric, DatabaseCellType::Binary, DatabaseCellType::Numeric, DatabaseCellType::Text,
};

__attribute__((format(printf, 1, 2))) void RegistryPlainLine(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogMessage(line, 0, __FILE__, __LINE__, 4);
}

const DatabaseCell* AnswerCell(const DatabaseTable& table, const DatabaseTable::Row& row, uint32_t column,
                               DatabaseCellType type)
{
    if (column >= table.columns.size() || column >= row.cells.size() || table.columns[column].type != type ||
        row.cells[column].isEmpty)
        return nullptr;
    return &row.cells[column];
}

int32_t AnswerNumber(const DatabaseTable& table, const DatabaseTable::Row& row, uint32_t column)
{
    const DatabaseCell* cell = AnswerCell(table, row, column, DatabaseCellType::Numeric);
    if (!cell || !(cell->numeric > -2147483648.0 && cell->numeric < 2147483648.0))
        return 0;
    return int32_t(cell->numeric);
}

} // namespace

const char* const SecondaryNetworkManager::kHostColumnNames[kRegistryHostCellCount] = {
    "natPunch", "title", "playerCount", "maxPlayers", "hasPassword", "addresses", "port", "description",
};

SecondaryNetworkManager::SecondaryNetworkManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    m_QueryPeer = NewTagged<NetworkPeer>(kNetworkPeerCategory);
    m_AnnounceClient = NewTagged<LightweightDatabaseClient>(kNetworkPeerCategory);
    m_QueryClient.SetProtocolTag(m_ProtocolTag);
    if (m_AnnounceClient)
        m_AnnounceClient->SetProtocolTag(m_ProtocolTag);
    m_RegistryAddress.binaryAddress = 0;
    m_RegistryAddress.port = kDefaultRegistryPort;
    for (uint32_t i = 0; i < kRegistryHostCellCount; ++i)
    {
        m_HostCells[i].columnName = String(kHostColumnNames[i]);
        m_HostCells[i].columnType = kHostCellTypes[i];
    }
    m_LastQueryTime = Now();
}

SecondaryNetworkManager::~SecondaryNetworkManager()
{
    AboutToDestroy();
    if (m_AnnounceClient)
    {
        DeleteTagged(m_AnnounceClient, kNetworkPeerCategory);
        m_AnnounceClient = nullptr;
    }
}

void SecondaryNetworkManager::AboutToDestroy()
{
    DetachAnnounceClient();
    if (m_QueryPeer)
    {
        m_QueryPeer->DetachPlugin(&m_QueryClient);
        DeleteTagged(m_QueryPeer, kNetworkPeerCategory);
        m_QueryPeer = nullptr;
    }
    UnregisterManager(this);
    GlobalManager::AboutToDestroy();
}

int64_t SecondaryNetworkManager::Now() const
{
    return m_WallClock ? m_WallClock() : int64_t(std::time(nullptr));
}

bool SecondaryNetworkManager::SetRegistryAddressText(const String& text)
{
    NetAddress resolved{0, m_RegistryAddress.port};
    if (!AddressFromText(text.c_str(), resolved) && LookUpAddress(text.c_str(), resolved) != 0)
    {
        NetLogError("The registry address %s is neither an address nor a known host", text.c_str());
        return false;
    }
    m_RegistryAddress.binaryAddress = resolved.address;
    return true;
}

void SecondaryNetworkManager::ResolveRegistry()
{
    if (m_RegistryAddress.binaryAddress == 0)
        ResolveAddress(m_RegistryAddress, kRegistryHostName, "the host registry");
}

void SecondaryNetworkManager::DetachAnnounceClient()
{
    if (!m_AnnouncePeer || !m_AnnounceClient)
        return;
    // The network manager may have gone (and its peer with it) first.
    NetworkManager* manager = GetNetworkManager();
    if (manager && &manager->GetPeer() == m_AnnouncePeer)
        m_AnnouncePeer->DetachPlugin(m_AnnounceClient);
    m_AnnouncePeer = nullptr;
}

bool SecondaryNetworkManager::EnsureRegistryConnection()
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        return false;
    ResolveRegistry();
    NetworkPeer& peer = manager->GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_RegistryAddress))
        return true;
    if (!peer.Connect(m_RegistryAddress.ToText(false).c_str(), m_RegistryAddress.port, nullptr, 0,
                      kRegistryConnectAttempts, kRegistryConnectIntervalMs))
    {
        NetLogError("Failed to connect to the host registry at %s", m_RegistryAddress.ToText(true).c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryConnectFailed, -5);
    }
    NetLogInfo("Connecting to the host registry at %s", m_RegistryAddress.ToText(true).c_str());
    m_AnnounceConnectPending = 1;
    return false;
}

bool SecondaryNetworkManager::BuildHostCells(const String& title, const String& description)
{
    NetworkManager* manager = GetNetworkManager();
    if (!manager)
        return false;
    char slots[kLocalAddressSlots][kLocalAddressSlotSize] = {};
    const int32_t count = ListLocalAddresses(slots);
    if (count <= 0)
        NetLogError("This machine has no IPv4 address to register");
    const uint32_t addressBytes = count > 0 ? uint32_t(count) * kAddressEntrySize : 0;
    const uint8_t* addressBlock = reinterpret_cast<const uint8_t*>(slots);
    const int32_t extra = m_ExcludeHostFromCounts ? 0 : 1;
    const double values[kRegistryHostCellCount] = {
        manager->IsNatEnabled() ? 1.0 : 0.0,
        0,
        double(manager->GetPlayerCount() + extra),
        double(manager->GetPeer().GetMaximumIncomingConnections() + extra),
        manager->ReadPeerPassword().empty() ? 0.0 : 1.0,
        0,
        double(manager->GetListenPort()),
        0,
    };
    bool changed = false;
    for (uint32_t i = 0; i < kRegistryHostCellCount && !changed; ++i)
    {
        const DatabaseCell& cell = m_HostCells[i].cell;
        switch (kHostCellTypes[i])
        {
        case DatabaseCellType::Numeric:
            changed = cell.isEmpty || cell.numeric != values[i];
            break;
        case DatabaseCellType::Text:
            changed = cell.isEmpty || cell.text != (i == 1 ? title : description);
            break;
        case DatabaseCellType::Binary:
            changed = cell.isEmpty || cell.binary.size() != addressBytes ||
                      (addressBytes && std::memcmp(cell.binary.data(), addressBlock, addressBytes) != 0);
            break;
        }
    }
    if (!changed)
        return false;
    for (uint32_t i = 0; i < kRegistryHostCellCount; ++i)
    {
        DatabaseCellUpdate& update = m_HostCells[i];
        update.columnType = kHostCellTypes[i];
        switch (kHostCellTypes[i])
        {
        case DatabaseCellType::Numeric:
            update.cell.SetNumeric(values[i]);
            break;
        case DatabaseCellType::Text:
            update.cell.SetText(i == 1 ? title : description);
            break;
        case DatabaseCellType::Binary:
            update.cell.SetBinary(addressBlock, addressBytes);
            break;
        }
    }
    return true;
}

void SecondaryNetworkManager::SendRowUpdate(bool withRowId)
{
    m_LastRowUpdateTime = Now();
    const bool hasRowId = withRowId && m_RowId != -1;
    if (!m_AnnounceClient ||
        !m_AnnounceClient->UpdateRow(m_Category.c_str(), nullptr, kRowUpdateMode, hasRowId, uint32_t(m_RowId),
                                     m_HostCells, uint8_t(kRegistryHostCellCount), m_RegistryAddress, false))
        NetLogError("The host row could not be sent to the registry at %s", m_RegistryAddress.ToText(true).c_str());
    m_Announced = 1;
}

void SecondaryNetworkManager::AnnounceHost(String category, String title, String description)
{
    Announce(std::move(category), std::move(title), std::move(description), true);
}

void SecondaryNetworkManager::Announce(String category, String title, String description, bool spaced)
{
    if (m_AnnounceConnectPending)
        return;
    // The spacing keeps scripts from flooding the registry; a registration
    // waiting for its connection is never dropped by it (after a redirect or
    // a lost registry it would leave the host unregistered for good).
    if (spaced && Now() - kRegistryAnnounceSpacingSeconds < m_LastRowUpdateTime)
        return;
    NetworkManager* manager = GetNetworkManager();
    if (category.empty())
    {
        NetLogError("A host cannot be registered without a category");
        SendNetworkEvent(NetworkEvent::HostRegistryEvent, 0);
        return;
    }
    if (title.empty())
    {
        NetLogError("A host cannot be registered without a title");
        SendNetworkEvent(NetworkEvent::HostRegistryEvent, 1);
        return;
    }
    if (!manager || manager->GetListenPort() == 0)
    {
        NetLogError("A host can be registered only while a server runs");
        SendNetworkEvent(NetworkEvent::HostRegistryEvent, 2);
        return;
    }
    m_Category = category;
    m_Title = title;
    m_Description = description;
    if (m_AnnounceClient && m_AnnouncePeer != &manager->GetPeer())
    {
        DetachAnnounceClient();
        manager->GetPeer().AttachPlugin(m_AnnounceClient);
        m_AnnouncePeer = &manager->GetPeer();
    }
    if (!EnsureRegistryConnection())
        return;
    BuildHostCells(m_Title, m_Description);
    SendRowUpdate(false);
    NetLogFull("Host registered: NAT %g, title %s, players %g of %g, password %g, description %s",
               m_HostCells[0].cell.numeric, m_Title.c_str(), m_HostCells[2].cell.numeric, m_HostCells[3].cell.numeric,
               m_HostCells[4].cell.numeric, m_Description.c_str());
}

void SecondaryNetworkManager::RefreshAnnouncement()
{
    if (!EnsureRegistryConnection())
        return;
    if (!BuildHostCells(m_Title, m_Description))
        return;
    SendRowUpdate(true);
    if (m_RowId != -1)
        NetLogInfo("Host row %d updated", int(m_RowId));
    else
        NetLogInfo("Host row updated");
}

void SecondaryNetworkManager::WithdrawHost()
{
    if (NetworkManager* manager = GetNetworkManager())
    {
        if (manager->GetPeer().IsConnected(m_RegistryAddress) && m_AnnounceClient && m_AnnouncePeer)
            m_AnnounceClient->RemoveRow(m_Category.c_str(), nullptr, uint32_t(m_RowId), m_RegistryAddress, false);
        if (manager->GetRole() == kRoleServer)
            DetachAnnounceClient();
    }
    m_RowId = -1;
    m_Category = String();
    m_Title = String();
    m_Description = String();
    m_Announced = 0;
}

void SecondaryNetworkManager::QueryHosts(const String& category)
{
    m_LastQueryTime = Now();
    if (m_QueryConnectPending)
        return;
    if (category.empty())
    {
        NetLogError("Hosts cannot be asked for without a category");
        return;
    }
    m_Category = category;
    ResolveRegistry();
    if (m_QueryPeer && m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_RegistryAddress))
    {
        if (!m_QueryClient.QueryTable(m_Category.c_str(), nullptr, m_RegistryAddress, false))
            NetLogError("The host query could not be sent to %s", m_RegistryAddress.ToText(true).c_str());
        return;
    }
    StartQueryPeer();
    m_QueryConnectPending = 1;
}

void SecondaryNetworkManager::StartQueryPeer()
{
    if (!m_QueryPeer)
        return;
    ResolveRegistry();
    if (!m_QueryPeer->IsActive() && !m_QueryPeer->Startup(1, 30, 0))
    {
        NetLogError("The host query peer could not start");
        SendNetworkEvent(NetworkEvent::HostRegistryConnectFailed, -2);
    }
    m_QueryPeer->AttachPlugin(&m_QueryClient);
    if (!m_QueryPeer->Connect(m_RegistryAddress.ToText(false).c_str(), m_RegistryAddress.port, nullptr, 0,
                              kRegistryConnectAttempts, kRegistryConnectIntervalMs))
        NetLogError("Failed to connect the host query peer to %s", m_RegistryAddress.ToText(true).c_str());
}

void SecondaryNetworkManager::StopQueryPeer()
{
    if (!m_QueryPeer)
        return;
    m_QueryPeer->Shutdown(200, 0, Priority::Low);
    m_QueryPeer->DetachPlugin(&m_QueryClient);
}

void SecondaryNetworkManager::Update()
{
    if (!m_QueryPeer)
        return;
    const int64_t now = Now();
    if (m_RefreshInterval > 0 && m_Announced && now - m_LastRowUpdateTime > m_RefreshInterval &&
        m_Title.size() > 1 && !m_AnnounceConnectPending)
        RefreshAnnouncement();
    if (m_QueryPeer->IsActive() && !m_Announced && !m_AnnounceConnectPending &&
        now - m_LastQueryTime > kRegistryQueryPeerIdleSeconds)
    {
        m_QueryPeer->Shutdown(50, 0, Priority::Low);
        m_QueryPeer->DetachPlugin(&m_QueryClient);
    }
    PollHostList();
}

void SecondaryNetworkManager::PollHostList()
{
    while (m_QueryPeer)
    {
        Packet* packet = m_QueryPeer->Receive();
        if (!packet)
            break;
        HandlePacket(*packet);
        if (m_QueryPeer)
            m_QueryPeer->DeallocatePacket(packet);
    }
}

void SecondaryNetworkManager::ReadHostAnswer(Packet& packet)
{
    NetLogInfo("The host registry answered a query for %s", m_Category.c_str());
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    DatabaseTable table;
    const bool read = table.Deserialize(stream);
    m_Hosts.clear();
    if (!read)
        NetLogError("The host registry's answer could not be read");
    for (size_t r = 0; read && r < table.rows.size(); ++r)
    {
        const DatabaseTable::Row& row = table.rows[r];
        const DatabaseCell* title = AnswerCell(table, row, kAnswerFirstCellColumn + 1, DatabaseCellType::Text);
        const DatabaseCell* addresses = AnswerCell(table, row, kAnswerFirstCellColumn + 5, DatabaseCellType::Binary);
        const DatabaseCell* guid = AnswerCell(table, row, kAnswerGuidColumn, DatabaseCellType::Text);
        const int32_t port = AnswerNumber(table, row, kAnswerFirstCellColumn + 6);
        if (!title || !addresses || addresses->binary.empty() || port == 0 || !guid)
        {
            NetLogError("Host row %u of the registry's answer lacks its title, addresses, port or identifier",
                        unsigned(row.rowId));
            continue;
        }
        HostRecord host;
        host.natPunch = AnswerNumber(table, row, kAnswerFirstCellColumn);
        host.category = m_Category;
        host.title = title->text;
        host.playerCount = AnswerNumber(table, row, kAnswerFirstCellColumn + 2);
        host.maxPlayers = AnswerNumber(table, row, kAnswerFirstCellColumn + 3);
        const size_t length = addresses->binary.size();
        if (length % kAddressEntrySize != 0)
            NetLogError("The address list of host row %u is not a whole number of entries", unsigned(row.rowId));
        else
        {
            for (size_t at = 0; at < length; at += kAddressEntrySize)
            {
                const char* entry = reinterpret_cast<const char*>(addresses->binary.data() + at);
                // An entry without a zero byte is taken as its 16 bytes, never more.
                const size_t size = strnlen(entry, kAddressEntrySize);
                if (size == 0)
                    break;
                host.addresses.push_back(String(entry, size));
            }
        }
        host.port = port;
        host.hasPassword = AnswerNumber(table, row, kAnswerFirstCellColumn + 4) != 0 ? 1 : 0;
        if (const DatabaseCell* description =
                AnswerCell(table, row, kAnswerFirstCellColumn + 7, DatabaseCellType::Text))
            host.description = description->text;
        host.hostGuid = guid->text;
        m_Hosts.push_back(std::move(host));
    }
    SendNetworkEvent(NetworkEvent::HostRegistryEvent, 4);
}

void SecondaryNetworkManager::HandleRedirect(Packet& packet)
{
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    SystemAddress registry;
    SystemAddress natService;
    if (!stream.Read(registry) || !stream.Read(natService))
    {
        NetLogError("A malformed registry redirect from %s was dropped", packet.systemAddress.ToText(true).c_str());
        return;
    }
    const SystemAddress old = m_RegistryAddress;
    NetworkManager* manager = GetNetworkManager();
    if (manager)
    {
        manager->ReplaceNatService(natService);
        manager->SetPreviousRegistryAddress(old);
    }
    m_RegistryAddress = registry;
    m_AnnounceConnectPending = 0;
    m_QueryConnectPending = 0;
    m_Announced = 0;
    if (manager && manager->GetRole() == kRoleServer)
    {
        manager->GetPeer().CloseConnection(old, true, 0);
        NetLogInfo("The host registry moved from %s to %s", old.ToText(true).c_str(), registry.ToText(true).c_str());
        RefreshAnnouncement();
        return;
    }
    NetLogInfo("The host registry moved from %s to %s; asking again", old.ToText(true).c_str(),
               registry.ToText(true).c_str());
    StopQueryPeer();
    QueryHosts(m_Category);
}

void SecondaryNetworkManager::HandlePacket(Packet& packet)
{
    const uint8_t id = packet.length ? packet.data[0] : 0;
    const String sender = packet.systemAddress.ToText(true);
    NetworkManager* manager = GetNetworkManager();
    const bool serving = manager && manager->GetRole() == kRoleServer;
    switch (id)
    {
    case kIdConnectionAccepted:
        NetLogInfo("Connected to the host registry at %s", sender.c_str());
        if (m_AnnounceConnectPending)
        {
            m_AnnounceConnectPending = 0;
            Announce(m_Category, m_Title, m_Description, false);
        }
        if (m_QueryConnectPending)
        {
            m_QueryConnectPending = 0;
            QueryHosts(m_Category);
        }
        return;
    case kIdConnectionAttemptFailed:
        NetLogError("Failed to connect to the host registry at %s", sender.c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryConnectFailed, id);
        m_AnnounceConnectPending = 0;
        m_Announced = 0;
        return;
    case kIdAlreadyConnected:
        NetLogError("Already connected to the host registry at %s", sender.c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryConnectFailed, id);
        m_QueryConnectPending = 0;
        return;
    case kIdDisconnectionNotification:
        NetLogInfo("The host registry at %s closed the connection", sender.c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryDisconnected, id);
        m_QueryConnectPending = 0;
        return;
    case kIdConnectionLost:
        if (serving)
        {
            NetLogInfo("Lost the host registry at %s: registering again", sender.c_str());
            m_AnnounceConnectPending = 0;
            m_QueryConnectPending = 0;
            m_Announced = 0;
            RefreshAnnouncement();
            return;
        }
        NetLogError("Lost the host registry at %s", sender.c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryDisconnected, id);
        m_QueryConnectPending = 0;
        return;
    case kIdConnectionBanned:
        NetLogError("The host registry at %s bans this system", sender.c_str());
        SendNetworkEvent(NetworkEvent::HostRegistryConnectFailed, id);
        return;
    case kIdDatabaseQueryReply:
        ReadHostAnswer(packet);
        return;
    case kIdDatabaseUnknownTable:
        NetLogError("The host registry has no hosts of the category %s", m_Category.c_str());
        return;
    case kIdDatabaseIncorrectPassword:
        NetLogError("The host registry refused the password");
        return;
    case kIdRegistryRowId:
    {
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBits(8);
        int32_t rowId = 0;
        if (!stream.Read(rowId))
        {
            NetLogError("A malformed row id from the host registry at %s was dropped", sender.c_str());
            return;
        }
        m_RowId = rowId;
        NetLogInfo("The host registry gave row id %d", int(rowId));
        SendNetworkEvent(NetworkEvent::HostRegistryEvent, 3);
        return;
    }
    case kIdRegistryRedirect:
        HandleRedirect(packet);
        return;
    case kIdRegistryNotice:
    {
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBits(8);
        String text;
        // The announced length is checked against what the packet holds.
        if (!stream.ReadLengthPrefixed(text))
        {
            NetLogError("A malformed notice from the host registry at %s was dropped", sender.c_str());
            return;
        }
        if (!text.empty())
            RegistryPlainLine("Host registry: %s", text.c_str());
        return;
    }
    default:
        NetLogError("Message id %d from the host registry at %s is not handled", int(id), sender.c_str());
        return;
    }
}

void SecondaryNetworkManager::OnQuit()
{
    if (m_QueryPeer)
    {
        m_QueryPeer->Shutdown(100, 0, Priority::Low);
        m_QueryPeer->DetachPlugin(&m_QueryClient);
    }
    m_Hosts.clear();
    m_RegistryAddress.port = kDefaultRegistryPort;
    m_RegistryAddress.binaryAddress = 0;
    m_Category = String();
    m_Title = String();
    m_Description = String();
    m_AnnounceConnectPending = 0;
    m_QueryConnectPending = 0;
    m_Announced = 0;
    m_ExcludeHostFromCounts = 0;
    m_RowId = -1;
    m_RefreshInterval = kDefaultRegistryRefreshSeconds;
}
