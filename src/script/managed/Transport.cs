// The UDP transport and its WebSocket host: one global manager, hosts and
// connections by id, and the configuration records the manager copies.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public static class Transport
    {
        [IC(MethodImplOptions.InternalCall)] public static extern void InitialiseDefaults();
        [IC(MethodImplOptions.InternalCall)] public static extern void Initialise(TransportOptions options);
        [IC(MethodImplOptions.InternalCall)] public static extern void Shutdown();
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsReady();
        [IC(MethodImplOptions.InternalCall)] public static extern int GetPacketBufferSize();
        [IC(MethodImplOptions.InternalCall)] public static extern int GetClock();
        [IC(MethodImplOptions.InternalCall)] public static extern int GetThreadPassTime();
        [IC(MethodImplOptions.InternalCall)] public static extern int GetSentMessageCount();
        [IC(MethodImplOptions.InternalCall)] public static extern int SetValueTableEntry(int table, int index, int value, int unused);
        [IC(MethodImplOptions.InternalCall)] public static extern int RaiseIdCounter(int value);
        [IC(MethodImplOptions.InternalCall)] public static extern int TakeNextId();
        [IC(MethodImplOptions.InternalCall)] public static extern int OpenHost(HostLayout layout, int port, int reservedA, int reservedB);
        [IC(MethodImplOptions.InternalCall)] public static extern int OpenHostOnAddress(HostLayout layout, string address, int port, int reservedA, int reservedB);
        [IC(MethodImplOptions.InternalCall)] public static extern int OpenWebSocketHost(HostLayout layout, int port);
        [IC(MethodImplOptions.InternalCall)] public static extern int OpenWebSocketHostOnAddress(HostLayout layout, string address, int port);
        [IC(MethodImplOptions.InternalCall)] public static extern bool CloseHost(int host);
        [IC(MethodImplOptions.InternalCall)] public static extern int Connect(int host, string address, int port, int requestedId, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int ConnectToSocketAddress(int host, byte[] address, int length, int requestedId, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int ConnectWithTestSettings(int host, string address, int port, int requestedId, ref byte error, TransportTestSettings settings);
        [IC(MethodImplOptions.InternalCall)] public static extern bool CloseConnection(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool QueueMessage(int host, int connection, int channel, byte[] bytes, int size, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int PollEvent(out int host, out int connection, out int channel, byte[] buffer, int bufferSize, out int receivedSize, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int PollHostEvent(int host, out int connection, out int channel, byte[] buffer, int bufferSize, out int receivedSize, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int SetDiscoveryCredentials(int host, int key, int version, int subVersion, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool StartDiscoveryBroadcast(int host, int port, int key, int version, int subVersion, int interval, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool StartDiscoveryBroadcastWithPayload(int host, int port, int key, int version, int subVersion, byte[] payload, int size, int interval, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern void StopDiscoveryBroadcast();
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsDiscoveryBroadcasting();
        [IC(MethodImplOptions.InternalCall)] public static extern string GetDiscoverySender(int host, out int port, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern void GetDiscoveryPayload(int host, byte[] buffer, int bufferSize, out int receivedSize, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetReceivedMessageCount();
        [IC(MethodImplOptions.InternalCall)] public static extern int ConnectThroughRelay(int host, string address, int port, int requestedId, int relayIdB, uint credential0, uint credential1, uint credential2, uint credential3, int nodeNumber, int rate, float burstFactor, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern void OpenRelaySession(int host, string address, int port, uint credential0, uint credential1, uint credential2, uint credential3, int nodeNumber, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern void CloseRelaySession(int host, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int PollRelaySession(int host, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern string DescribeConnection(int host, int connection, out int port, out long relayValue, out int relayIdB, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool PrepareSharedMessage(int host, int channel, byte[] bytes, int size, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool SendPreparedMessage(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern bool ReleasePreparedMessage(int host, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetRoundTripTime(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetLostPackets(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetOutgoingPacketRate(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetIncomingPacketRate(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetSentPacketRate(int host, int connection, ref byte error);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetRemoteDelay(int host, int connection, int peerClock, ref byte error);
    }

    // The transport's per-frame call: while the transport is initialised the
    // player runs DispatchFrame once a frame, after the scripts' updates.
    public static class TransportDispatch
    {
        public static event Action frame;
        static void DispatchFrame() { if (frame != null) frame(); }
    }

    public sealed class TransportOptions
    {
        internal IntPtr m_Ptr;
        public TransportOptions() { Make(); }
        [IC(MethodImplOptions.InternalCall)] extern void Make();
        [IC(MethodImplOptions.InternalCall)] public extern void SetThreadingMode(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetReceivePoolSize(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetSendPoolSize(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPacketBufferSize(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void Destroy();
    }

    public sealed class ConnectionProfile
    {
        internal IntPtr m_Ptr;
        public ConnectionProfile() { Make(); }
        [IC(MethodImplOptions.InternalCall)] extern void Make();
        [IC(MethodImplOptions.InternalCall)] public extern void Destroy();
        [IC(MethodImplOptions.InternalCall)] public extern string GetText();
        [IC(MethodImplOptions.InternalCall)] public extern byte AddChannel(int kind);
        [IC(MethodImplOptions.InternalCall)] public extern int GetChannel(int index);
        [IC(MethodImplOptions.InternalCall)] public extern int GetChannelCount();
        [IC(MethodImplOptions.InternalCall)] public extern bool SetMaxDatagramSize(int size);
        [IC(MethodImplOptions.InternalCall)] public extern void SetResendCeiling(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetHandshakeRetryDelay(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetKeepAliveDelay(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetQuickKeepAliveDelay(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetUrgentResendDelay(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetAckSpacing(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetTickLength(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPeerLossLimit(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPeerOverflowLimit(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetHandshakeAttempts(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetBundleSizeLimit(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetBundleCountLimit(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetSendQueueLimit(uint value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetWebSocketReceiveBuffer(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetWideAcks(bool wide);
        [IC(MethodImplOptions.InternalCall)] public extern void SetSecondFlag(bool value);
    }

    public sealed class HostLayout
    {
        internal IntPtr m_Ptr;
        public HostLayout(ConnectionProfile profile, int generalCount) { Make(profile, generalCount); }
        [IC(MethodImplOptions.InternalCall)] extern void Make(ConnectionProfile profile, int generalCount);
        [IC(MethodImplOptions.InternalCall)] public extern void Destroy();
        [IC(MethodImplOptions.InternalCall)] public extern int AddSpecialProfile(ConnectionProfile profile);
        [IC(MethodImplOptions.InternalCall)] public extern void SetFirstPoolSize(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetSecondPoolSize(int value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetFactor(float value);
    }

    public sealed class TransportTestSettings
    {
        internal IntPtr m_Ptr;
        public TransportTestSettings(int a, int b, int c, int d, float factor) { Make(a, b, c, d, factor); }
        [IC(MethodImplOptions.InternalCall)] extern void Make(int a, int b, int c, int d, float factor);
        [IC(MethodImplOptions.InternalCall)] public extern void Destroy();
    }

    public static class ObjectJson
    {
        [IC(MethodImplOptions.InternalCall)] public static extern string Write(object obj, bool prettyPrint);
        [IC(MethodImplOptions.InternalCall)] public static extern object Create(string json, Type type);
        [IC(MethodImplOptions.InternalCall)] public static extern void Fill(string json, object objectToOverwrite);
    }
}
