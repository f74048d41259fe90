// A script whose method other peers call: it notes what arrived, read back
// through a static getter.
using System.Globalization;
using GannetCore;
using GannetCore.Networking;

namespace GameTests
{
    public class RemoteTarget : ScriptBehaviour
    {
        static string s_Log = "";

        [RemoteCall]
        void Hit(int number, float value, string text, Vector3 position, int[] list, NetworkPlayer who,
                 RemoteCallInfo info)
        {
            s_Log += number + "|" + value.ToString(CultureInfo.InvariantCulture) + "|" + text + "|" +
                     position.x.ToString(CultureInfo.InvariantCulture) + "," +
                     position.y.ToString(CultureInfo.InvariantCulture) + "," +
                     position.z.ToString(CultureInfo.InvariantCulture) + "|" + string.Join(",", list) + "|" +
                     who.id + "|" + info.sender.id + "|" + info.replicaId.number + "," + info.replicaId.kind + ";";
        }

        void Unmarked(int number) { s_Log += "unmarked;"; }

        public static object[] Arguments()
        {
            return new object[] { 42, 2.5f, "h\u00e9llo", new Vector3 { x = 1, y = 2, z = 3 }, new int[] { 7, 8, 9 },
                                  new NetworkPlayer(5) };
        }
        public static object[] UnmarkedArguments() { return new object[] { 1 }; }

        // The same call as Arguments, made by the script through the replication component.
        public static bool CallEveryone(ReplicationComponent replicator)
        {
            return replicator.CallRemote("Hit", CallTargetMode.All, 42, 2.5f, "h\u00e9llo",
                                         new Vector3 { x = 1, y = 2, z = 3 }, new int[] { 7, 8, 9 },
                                         new NetworkPlayer(5));
        }
        // An int32 where the method takes a float32.
        public static bool CallWithAnIntForAFloat(ReplicationComponent replicator)
        {
            return replicator.CallRemote("Hit", CallTargetMode.All, 42, 2, "x", new Vector3(), new int[0],
                                         new NetworkPlayer(5));
        }

        public static string TakeRemoteLog()
        {
            string log = s_Log;
            s_Log = "";
            return log;
        }
    }

    // A script component whose state a replicator carries.
    public class ReplicatedState : ScriptBehaviour
    {
        int count;
        Vector3 where;
        string label = "";
        static NetworkStream s_Kept;

        void OnSerializeNetworkState(NetworkStream stream, RemoteCallInfo info)
        {
            s_Kept = stream;
            stream.Serialize(ref count);
            stream.Serialize(ref where);
            stream.Serialize(ref label);
        }

        public void Set(int value, string text)
        {
            count = value;
            where = new Vector3 { x = value, y = -value, z = 0.5f };
            label = text;
        }
        public string Describe()
        {
            return count + "|" + where.x.ToString(CultureInfo.InvariantCulture) + "," +
                   where.y.ToString(CultureInfo.InvariantCulture) + "," +
                   where.z.ToString(CultureInfo.InvariantCulture) + "|" + label;
        }
        // The stream kept past the serialize method can no longer be used.
        public static bool KeptStreamRaises()
        {
            try
            {
                bool reading = s_Kept.isReading;
                return !reading && false;
            }
            catch (System.Exception)
            {
                return true;
            }
        }
    }
}
