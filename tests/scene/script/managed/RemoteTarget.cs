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

        public static string TakeRemoteLog()
        {
            string log = s_Log;
            s_Log = "";
            return log;
        }
    }
}
