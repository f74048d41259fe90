// The network manager as scripts drive it: a server or a client of one game
// session, its players and addresses, replica ids, replicated objects, and
// the host registry that lists and announces hosts. Every member is a thin
// call into the engine's network manager or host registry client.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore.Networking
{
    // What the peer runs as.
    public enum NetworkPeerType
    {
        Disconnected = 0,
        Client = 1,
        Server = 2,
    }

    public partial struct NetworkReplicaId
    {
        // The id no object has: three zero words.
        public static NetworkReplicaId unassigned
        {
            get { NetworkReplicaId id; INTERNAL_get_unassigned(out id); return id; }
        }
        public bool isMine { get { return INTERNAL_IsMine(ref this); } }
        public NetworkPlayer owner
        {
            get { NetworkPlayer player; INTERNAL_GetOwner(ref this, out player); return player; }
        }
        public static bool operator ==(NetworkReplicaId a, NetworkReplicaId b) { return INTERNAL_Equals(ref a, ref b); }
        public static bool operator !=(NetworkReplicaId a, NetworkReplicaId b) { return !INTERNAL_Equals(ref a, ref b); }
        public override bool Equals(object other)
        {
            if (!(other is NetworkReplicaId))
                return false;
            NetworkReplicaId id = (NetworkReplicaId)other;
            return INTERNAL_Equals(ref this, ref id);
        }
        public override int GetHashCode() { return prefix ^ (number << 2) ^ (kind << 30); }
        public override string ToString() { return INTERNAL_ToText(ref this); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_unassigned(out NetworkReplicaId value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_IsMine(ref NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_GetOwner(ref NetworkReplicaId id, out NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_Equals(ref NetworkReplicaId a, ref NetworkReplicaId b);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_ToText(ref NetworkReplicaId id);
    }

    public static class Network
    {
        // ---- the session ----
        public static int InitializeServer(int connections, int listenPort, bool useNat)
        {
            return INTERNAL_InitializeServer(connections, listenPort, useNat);
        }
        public static int InitializeServer(int connections, int listenPort)
        {
            return INTERNAL_InitializeServerWithoutNat(connections, listenPort);
        }
        public static void InitializeSecurity() { INTERNAL_InitializeSecurity(); }
        public static int Connect(string ip, int remotePort) { return INTERNAL_Connect(ip, remotePort, 0, ""); }
        public static int Connect(string ip, int remotePort, string password) { return INTERNAL_Connect(ip, remotePort, 0, password); }
        public static int Connect(string ip, int remotePort, int localPort, string password)
        {
            return INTERNAL_Connect(ip, remotePort, localPort, password);
        }
        public static int Connect(string[] ips, int remotePort, int localPort, string password)
        {
            return INTERNAL_ConnectToAny(ips, remotePort, localPort, password);
        }
        // A host known by its unique id (decimal text), reached through the NAT facilitator.
        public static int Connect(string guid, string password) { return INTERNAL_ConnectByGuid(guid, password); }
        public static void Disconnect() { INTERNAL_Disconnect(200); }
        public static void Disconnect(int timeout) { INTERNAL_Disconnect(timeout); }
        public static void CloseConnection(NetworkPlayer target, bool sendDisconnectionNotification)
        {
            INTERNAL_CloseConnection(ref target, sendDisconnectionNotification);
        }

        public static NetworkPeerType peerType { get { return (NetworkPeerType)INTERNAL_get_peerType(); } }
        public static bool isServer { get { return INTERNAL_get_isServer(); } }
        public static bool isClient { get { return INTERNAL_get_isClient(); } }
        public static NetworkPlayer player { get { return new NetworkPlayer(INTERNAL_get_ownPlayerId()); } }
        public static NetworkPlayer[] connections
        {
            get
            {
                int[] ids = INTERNAL_get_connectedPlayerIds();
                NetworkPlayer[] players = new NetworkPlayer[ids.Length];
                for (int i = 0; i < ids.Length; ++i)
                    players[i] = new NetworkPlayer(ids[i]);
                return players;
            }
        }
        public static double time { get { double seconds; INTERNAL_GetTime(out seconds); return seconds; } }
        public static int logLevel { get { return INTERNAL_get_debugLevel(); } set { INTERNAL_set_debugLevel(value); } }
        public static string incomingPassword
        {
            get { return INTERNAL_get_incomingPassword(); }
            set { INTERNAL_set_incomingPassword(value); }
        }
        public static int maxConnections
        {
            get { return INTERNAL_get_maxConnections(); }
            set { INTERNAL_set_maxConnections(value); }
        }
        // State updates per second.
        public static float sendRate { get { return INTERNAL_get_sendRate(); } set { INTERNAL_set_sendRate(value); } }
        // False holds received messages back until it is set again.
        public static bool isMessageQueueRunning
        {
            get { return INTERNAL_get_isMessageQueueRunning(); }
            set { INTERNAL_set_isMessageQueueRunning(value); }
        }
        // The fewest free replica ids a peer keeps before it asks for more.
        public static int minimumAllocatableReplicaIds
        {
            get { return INTERNAL_get_minimumAllocatableReplicaIds(); }
            set { INTERNAL_set_minimumAllocatableReplicaIds(value); }
        }
        // The prefix of the scene ids of the scene loaded next; a disconnect resets it.
        public static void SetLevelPrefix(int prefix) { INTERNAL_SetLevelPrefix(prefix); }
        // Always 0: nothing is counted here.
        public static int reserved { get { return INTERNAL_get_reserved(); } }

        // ---- players ----
        public static int GetPlayerPort(NetworkPlayer player) { return INTERNAL_GetPlayerPort(player.id); }
        public static string GetPlayerIP(NetworkPlayer player) { return INTERNAL_GetPlayerIP(player.id); }
        public static string GetPlayerGuid(NetworkPlayer player) { return INTERNAL_GetPlayerGuid(player.id); }
        public static int GetPing(NetworkPlayer player) { return INTERNAL_GetPlayerPing(ref player); }
        public static void SetReceivingEnabled(NetworkPlayer player, int group, bool enabled)
        {
            INTERNAL_SetReceivingEnabled(ref player, group, enabled);
        }
        public static void SetSendingEnabled(int group, bool enabled) { INTERNAL_SetGroupSendingEnabled(group, enabled); }
        public static void SetSendingEnabled(NetworkPlayer player, int group, bool enabled)
        {
            INTERNAL_SetSendingEnabled(ref player, group, enabled);
        }

        // ---- addresses ----
        public static int externalPort { get { return INTERNAL_get_externalPort(); } }
        public static int internalPort { get { return INTERNAL_get_internalPort(); } }
        public static string externalIP { get { return INTERNAL_get_externalIP(); } }
        public static string localIP { get { return INTERNAL_get_localIP(); } }
        public static string ownGuid { get { return INTERNAL_get_ownGuid(); } }
        public static bool HavePublicAddress() { return INTERNAL_HasPublicAddress(); }
        public static bool useNat { get { return INTERNAL_get_useNat(); } set { INTERNAL_set_useNat(value); } }
        public static string natFacilitatorIP
        {
            get { return INTERNAL_get_natFacilitatorIP(); }
            set { INTERNAL_set_natFacilitatorIP(value); }
        }
        public static int natFacilitatorPort
        {
            get { return INTERNAL_get_natFacilitatorPort(); }
            set { INTERNAL_set_natFacilitatorPort(value); }
        }
        // The service that tells whether others can reach this peer.
        public static string connectionTesterIP
        {
            get { return INTERNAL_get_connectionTesterIP(); }
            set { INTERNAL_set_connectionTesterIP(value); }
        }
        public static int connectionTesterPort
        {
            get { return INTERNAL_get_connectionTesterPort(); }
            set { INTERNAL_set_connectionTesterPort(value); }
        }
        public static int TestConnection() { return INTERNAL_TestConnection(false); }
        public static int TestConnection(bool forceTest) { return INTERNAL_TestConnection(forceTest); }
        public static int TestConnectionNAT() { return INTERNAL_TestConnectionThroughNat(false); }
        public static int TestConnectionNAT(bool forceTest) { return INTERNAL_TestConnectionThroughNat(forceTest); }
        // The relay that carries the traffic of peers that cannot reach each other.
        public static string relayIP { get { return INTERNAL_get_relayIP(); } set { INTERNAL_set_relayIP(value); } }
        public static int relayPort { get { return INTERNAL_get_relayPort(); } set { INTERNAL_set_relayPort(value); } }
        public static bool useRelay { get { return INTERNAL_get_useRelay(); } set { INTERNAL_set_useRelay(value); } }
        public static string relayPassword
        {
            get { return INTERNAL_get_relayPassword(); }
            set { INTERNAL_set_relayPassword(value); }
        }

        // ---- replica ids and replicated objects ----
        public static NetworkReplicaId AllocateReplicaId()
        {
            NetworkReplicaId id;
            INTERNAL_AllocateReplicaId(out id);
            return id;
        }
        public static ReplicationComponent FindReplicator(NetworkReplicaId id) { return INTERNAL_FindReplicator(ref id); }
        public static GannetCore.Object Instantiate(GannetCore.Object prefab, Vector3 position, Quaternion rotation, int group)
        {
            return INTERNAL_Instantiate(prefab, ref position, ref rotation, group);
        }
        public static void Destroy(NetworkReplicaId id) { INTERNAL_DestroyByReplicaId(ref id); }
        public static void DestroyPlayerObjects(NetworkPlayer player) { INTERNAL_DestroyPlayerObjects(ref player); }
        // Kept remote calls: a player of -1 and the unassigned id match every one.
        public static void RemoveCalls(NetworkPlayer player) { RemoveCalls(player, NetworkReplicaId.unassigned, 0xFFFFFFFFu); }
        public static void RemoveCalls(NetworkPlayer player, int group)
        {
            RemoveCalls(player, NetworkReplicaId.unassigned, 1u << (group & 31));
        }
        public static void RemoveCalls(NetworkReplicaId id) { RemoveCalls(new NetworkPlayer(-1), id, 0xFFFFFFFFu); }
        public static void RemoveCallsInGroup(int group)
        {
            RemoveCalls(new NetworkPlayer(-1), NetworkReplicaId.unassigned, 1u << (group & 31));
        }
        static void RemoveCalls(NetworkPlayer player, NetworkReplicaId id, uint groupMask)
        {
            INTERNAL_RemoveCalls(ref player, ref id, groupMask);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_GetPlayerPort(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_externalPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_internalPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReplicationComponent INTERNAL_FindReplicator(ref NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_InitializeServer(int connections, int port, bool useNat);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_InitializeServerWithoutNat(int connections, int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_debugLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_debugLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_InitializeSecurity();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_Disconnect(int timeout);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CloseConnection(ref NetworkPlayer target, bool sendNotification);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_ownPlayerId();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_AllocateReplicaId(out NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_DestroyByReplicaId(ref NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_DestroyPlayerObjects(ref NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_RemoveCalls(ref NetworkPlayer player, ref NetworkReplicaId id, uint groupMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_isServer();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_isClient();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_peerType();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetLevelPrefix(int prefix);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_GetPlayerPing(ref NetworkPlayer player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float INTERNAL_get_sendRate();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_sendRate(float rate);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_isMessageQueueRunning();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_isMessageQueueRunning(bool running);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetReceivingEnabled(ref NetworkPlayer player, int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetGroupSendingEnabled(int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetSendingEnabled(ref NetworkPlayer player, int group, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_GetTime(out double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_minimumAllocatableReplicaIds();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_minimumAllocatableReplicaIds(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_useNat();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_useNat(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_natFacilitatorIP();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_natFacilitatorIP(string ip);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_natFacilitatorPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_natFacilitatorPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_TestConnection(bool forceTest);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_TestConnectionThroughNat(bool forceTest);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_connectionTesterIP();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_connectionTesterIP(string ip);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_connectionTesterPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_connectionTesterPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_HasPublicAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_maxConnections();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_maxConnections(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_relayPort();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_relayPort(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_useRelay();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_useRelay(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_relayIP();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_relayIP(string ip);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int[] INTERNAL_get_connectedPlayerIds();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_GetPlayerIP(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_externalIP();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_localIP();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_GetPlayerGuid(int player);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_ownGuid();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_incomingPassword();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_incomingPassword(string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_relayPassword();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_relayPassword(string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_Connect(string ip, int remotePort, int localPort, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_ConnectByGuid(string guid, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_ConnectToAny(string[] ips, int remotePort, int localPort, string password);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern GannetCore.Object INTERNAL_Instantiate(GannetCore.Object prefab, ref Vector3 position, ref Quaternion rotation, int group);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_reserved();
    }

    // One host the registry listed.
    public sealed class HostListEntry
    {
        public int useNat;
        public string gameType;
        public string gameName;
        public int connectedPlayers;
        public int playerLimit;
        public string[] ip;
        public int port;
        public int passwordProtected;
        public string comment;
        public string guid;
    }

    // The host registry: announces this server and lists the hosts of one game type.
    public static class HostRegistry
    {
        public static string ipAddress { get { return INTERNAL_get_ipAddress(); } set { INTERNAL_set_ipAddress(value); } }
        public static int port { get { return INTERNAL_get_port(); } set { INTERNAL_set_port(value); } }
        // Seconds between refreshes of this host's row; 0 refreshes only when asked.
        public static int updateRate { get { return INTERNAL_get_updateRate(); } set { INTERNAL_set_updateRate(value); } }
        // Whether this host leaves itself out of its player count.
        public static bool dedicatedServer
        {
            get { return INTERNAL_get_dedicatedServer(); }
            set { INTERNAL_set_dedicatedServer(value); }
        }
        public static void RequestHostList(string gameType) { INTERNAL_RequestHostList(gameType); }
        public static void RegisterHost(string gameType, string gameName) { INTERNAL_RegisterHost(gameType, gameName, ""); }
        public static void RegisterHost(string gameType, string gameName, string comment)
        {
            INTERNAL_RegisterHost(gameType, gameName, comment);
        }
        public static void ClearHostList() { INTERNAL_ClearHostList(); }
        // Takes the registry's pending answers, then lists the hosts known.
        public static HostListEntry[] PollHostList()
        {
            INTERNAL_PollHostList();
            return INTERNAL_GetHostList();
        }
        public static HostListEntry[] hosts { get { return INTERNAL_GetHostList(); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_port();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_port(int port);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string INTERNAL_get_ipAddress();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_ipAddress(string ip);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_PollHostList();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_ClearHostList();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_updateRate();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_updateRate(int seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_dedicatedServer();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_dedicatedServer(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_RequestHostList(string gameType);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_RegisterHost(string gameType, string gameName, string comment);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern HostListEntry[] INTERNAL_GetHostList();
    }

    public sealed partial class ReplicationComponent
    {
        // The component whose state is replicated.
        public GannetCore.Object observed { get { return INTERNAL_get_observed(this); } set { INTERNAL_set_observed(this, value); } }
        // 0 off, 1 reliable and only what changed, 2 unreliable and everything.
        public int stateSynchronization { get { return INTERNAL_get_mode(this); } set { INTERNAL_set_mode(this, value); } }
        public NetworkReplicaId replicaId
        {
            get { NetworkReplicaId id; INTERNAL_GetReplicaId(this, out id); return id; }
            set { INTERNAL_SetReplicaId(this, ref value); }
        }
        // 0 to 31.
        public int group { get { return INTERNAL_get_group(this); } set { INTERNAL_SetGroup(this, value); } }
        // Whether the object's state goes to the player; false for an unknown player.
        public bool SetScope(NetworkPlayer player, bool relevant) { return INTERNAL_SetScope(this, ref player, relevant); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern GannetCore.Object INTERNAL_get_observed(ReplicationComponent self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_observed(ReplicationComponent self, GannetCore.Object value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_mode(ReplicationComponent self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_mode(ReplicationComponent self, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_GetReplicaId(ReplicationComponent self, out NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetReplicaId(ReplicationComponent self, ref NetworkReplicaId id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_get_group(ReplicationComponent self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SetGroup(ReplicationComponent self, int group);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_SetScope(ReplicationComponent self, ref NetworkPlayer player, bool relevant);
    }
}
