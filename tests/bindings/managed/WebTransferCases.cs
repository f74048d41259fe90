// A script's web request over the loopback server: a derived download
// receiver collects the body through its preallocated buffer.
using System;
using System.Text;
using GannetCore;
using GannetCore.Networking;

namespace GannetTests
{
    public class CollectingReceiver : DownloadReceiver
    {
        public StringBuilder collected = new StringBuilder();
        public int chunks;
        public int largestChunk;
        public bool completed;
        public int contentLength;

        public CollectingReceiver(byte[] buffer) : base(buffer) { }

        protected override bool ReceiveData(byte[] data, int dataLength)
        {
            ++chunks;
            largestChunk = Math.Max(largestChunk, dataLength);
            collected.Append(Encoding.ASCII.GetString(data, 0, dataLength));
            return true;
        }
        protected override void CompleteContent() { completed = true; }
        protected override void ReceiveContentLength(int length) { contentLength = length; }
    }

    public static class WebTransferScenario
    {
        static WebTransfer s_Request;
        static CollectingReceiver s_Receiver;

        public static string Start(string url)
        {
            s_Request = new WebTransfer(url, "GET");
            s_Receiver = new CollectingReceiver(new byte[1000]);
            s_Request.downloadReceiver = s_Receiver;
            s_Request.SetRequestHeader("X-Scenario", "web");
            string report = "configurable=" + s_Request.canBeConfigured;
            s_Request.Send();
            try
            {
                s_Request.url = "http://127.0.0.1:1/";
                report += "|setter allowed";
            }
            catch (InvalidOperationException) { report += "|setter refused"; }
            try
            {
                s_Request.Send();
                report += "|second send allowed";
            }
            catch (InvalidOperationException e) { report += "|second send refused: " + e.Message; }
            try
            {
                new WebTransfer().redirectLimit = 129;
            }
            catch (ArgumentException e) { report += "|limit: " + e.Message; }
            return report;
        }

        public static string Done(object unused) { return s_Request.isDone ? "yes" : "no"; }

        public static string Report(object unused)
        {
            return s_Request.responseCode + "|" + s_Request.isError + "|" + s_Receiver.completed + "|" +
                   s_Receiver.contentLength + "|" + s_Receiver.largestChunk + "|" + s_Request.downloadedBytes + "|" +
                   s_Request.GetResponseHeader("x-served") + "|" + s_Receiver.collected.ToString();
        }

        public static string Dispose(object unused)
        {
            s_Request.Dispose();
            s_Receiver.Dispose();
            return "";
        }
    }
}
