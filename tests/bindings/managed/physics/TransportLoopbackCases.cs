// A script's whole use of the transport over loopback: two hosts of the one
// manager, a connection, a message each way, its description and close.
using System;
using System.Diagnostics;
using System.Text;
using GannetCore;

namespace GannetTests
{
    public static class TransportLoopbackCases
    {
        const int DataReceived = 0;
        const int ConnectionOpened = 1;
        const int ConnectionClosed = 2;

        struct Polled
        {
            public int kind;
            public int host;
            public int connection;
            public int channel;
            public string text;
        }

        static Polled WaitFor(int kind, int timeoutMs)
        {
            Stopwatch clock = Stopwatch.StartNew();
            byte[] buffer = new byte[64];
            while (clock.ElapsedMilliseconds < timeoutMs)
            {
                int host, connection, channel, size;
                byte error = 0;
                int got = Transport.PollEvent(out host, out connection, out channel, buffer, buffer.Length,
                                              out size, ref error);
                if (got == kind)
                {
                    Polled polled = new Polled();
                    polled.kind = got;
                    polled.host = host;
                    polled.connection = connection;
                    polled.channel = channel;
                    polled.text = got == DataReceived ? Encoding.ASCII.GetString(buffer, 0, size) : "";
                    return polled;
                }
                if (got == 3)
                    System.Threading.Thread.Sleep(1);
            }
            Polled none = new Polled();
            none.kind = -1;
            return none;
        }

        static int OpenOnSomePort(HostLayout layout, System.Random random, out int port)
        {
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                port = random.Next(20000, 60000);
                int host = Transport.OpenHostOnAddress(layout, "127.0.0.1", port, 0, 0);
                if (host >= 0)
                    return host;
            }
            port = 0;
            return -1;
        }

        public static string Run()
        {
            try { return RunScenario(); }
            catch (Exception e) { return "raised: " + e; }
        }

        static string RunScenario()
        {
            StringBuilder log = new StringBuilder();
            TransportOptions options = new TransportOptions();
            options.SetThreadingMode(0);
            Transport.Initialise(options);
            log.Append("ready:").Append(Transport.IsReady());

            ConnectionProfile profile = new ConnectionProfile();
            byte channel = profile.AddChannel(4); // reliable ordered
            HostLayout layout = new HostLayout(profile, 2);
            System.Random random = new System.Random();
            int portA, portB;
            int a = OpenOnSomePort(layout, random, out portA);
            int b = OpenOnSomePort(layout, random, out portB);
            log.Append(" hosts:").Append(a >= 0 && b >= 0 && a != b);

            byte error = 0;
            int connection = Transport.Connect(a, "127.0.0.1", portB, 0, ref error);
            log.Append(" connect:").Append(connection).Append('/').Append(error);
            int opened = 0;
            int peer = 0;
            for (int i = 0; i < 2; ++i)
            {
                Polled open = WaitFor(ConnectionOpened, 5000);
                if (open.kind != ConnectionOpened)
                    break;
                ++opened;
                if (open.host == b)
                    peer = open.connection;
            }
            log.Append(" opened:").Append(opened);

            byte[] hello = Encoding.ASCII.GetBytes("hello");
            bool sent = Transport.QueueMessage(a, connection, channel, hello, hello.Length, ref error);
            Polled there = WaitFor(DataReceived, 5000);
            log.Append(" sent:").Append(sent).Append(" b got:").Append(there.host == b ? there.text : "nothing")
               .Append(" on ").Append(there.channel);

            byte[] back = Encoding.ASCII.GetBytes("olleh");
            Transport.QueueMessage(b, peer, channel, back, back.Length, ref error);
            Polled answer = WaitFor(DataReceived, 5000);
            log.Append(" a got:").Append(answer.host == a ? answer.text : "nothing");

            int port;
            long relayValue;
            int relayIdB;
            string address = Transport.DescribeConnection(a, connection, out port, out relayValue, out relayIdB, ref error);
            log.Append(" peer:").Append(address).Append(port == portB ? " at its port" : " elsewhere");
            log.Append(" counted:").Append(Transport.GetSentMessageCount());

            bool closing = Transport.CloseConnection(a, connection, ref error);
            int closed = 0;
            for (int i = 0; i < 2; ++i)
                if (WaitFor(ConnectionClosed, 5000).kind == ConnectionClosed)
                    ++closed;
            log.Append(" closed:").Append(closing).Append('/').Append(closed);

            log.Append(" hosts closed:").Append(Transport.CloseHost(a) && Transport.CloseHost(b));
            Transport.Shutdown();
            log.Append(" ready after:").Append(Transport.IsReady());
            layout.Destroy();
            profile.Destroy();
            options.Destroy();
            return log.ToString();
        }
    }
}
