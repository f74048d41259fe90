// A script runs a network session over loopback through the network
// bindings: it starts a server, connects a second manager, lists the
// connected players and sends a remote call through a replication component.
using System;
using GannetCore;
using GannetCore.Networking;

namespace GannetTests
{
    // Sits on both peers' replicated entity; the server's copy runs the call.
    public class NetworkCallReceiver : ScriptBehaviour
    {
        public static string received = "";

        [RemoteCall]
        void Hit(int number, string text, RemoteCallInfo info)
        {
            received = number + " " + text + " from " + info.sender.id;
        }
    }

    public static class NetworkLoopbackCases
    {
        public static string Run(Func<string> body)
        {
            try { return body(); }
            catch (Exception e) { return "raised: " + e; }
        }

        public static string StartServer()
        {
            return Run(() => {
                int result = Network.InitializeServer(4, 0);
                return result + " " + Network.peerType + " " + Network.isServer + " " + (Network.internalPort > 0);
            });
        }

        public static int ServerPort() { return Network.internalPort; }

        public static string Connect(int port)
        {
            return Run(() => Network.Connect("127.0.0.1", port).ToString());
        }

        public static string Joined()
        {
            return Run(() => Network.peerType + " " + Network.isClient + " player " + Network.player.id);
        }

        public static string Players()
        {
            return Run(() => {
                NetworkPlayer[] players = Network.connections;
                string text = players.Length.ToString();
                foreach (NetworkPlayer player in players)
                    text += " " + player.id + "@" + Network.GetPlayerIP(player);
                return text;
            });
        }

        public static string Call(ReplicationComponent replication)
        {
            return Run(() => {
                NetworkReplicaId id = replication.replicaId;
                bool found = Network.FindReplicator(id) == replication;
                bool sent = replication.CallRemote("Hit", CallTargetMode.Server, 42, "hello");
                return "found " + found + " sent " + sent + " unassigned " + (id == NetworkReplicaId.unassigned);
            });
        }

        public static string Received() { return NetworkCallReceiver.received; }
    }
}
