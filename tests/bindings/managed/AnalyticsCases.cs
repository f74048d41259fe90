// A script of the analytics client, the analytics switches and the VR device
// queries, as game code calls them: a custom event with parameters, named
// events until the hourly limit refuses one, switches set and read back, and
// the device facts while no headset is loaded.
using System;
using System.Text;
using GannetCore.XR;
using GannetEngine.Analytics;

namespace GannetTests
{
    public static class AnalyticsScenario
    {
        public static string Run(object unused)
        {
            var text = new StringBuilder();
            using (var client = new AnalyticsClient())
            {
                text.Append("attached=" + client.isAttached + "\n");
                using (var level = new CustomEvent("level_done"))
                {
                    bool first = level.AddInt("score", 3);
                    bool again = level.AddInt("score", 4);
                    level.AddString("mode", "hard");
                    text.Append("score added=" + first + " again=" + again + "\n");
                    text.Append("custom=" + client.SendCustomEvent(level) + "\n");
                }
                int accepted = 1;
                AnalyticsResult result = AnalyticsResult.Ok;
                while (accepted < 1000 && (result = client.SendEvent("tick")) == AnalyticsResult.Ok)
                    ++accepted;
                text.Append("accepted=" + accepted + " then=" + result + "\n");
                try
                {
                    client.SendCustomEvent(null);
                    text.Append("null event accepted\n");
                }
                catch (Exception e)
                {
                    text.Append("null event: " + e.Message + "\n");
                }
            }

            AnalyticsSettings.enabled = true;
            AnalyticsSettings.eventUrl = "http://127.0.0.1:1/events";
            text.Append("enabled=" + AnalyticsSettings.enabled + " eventUrl=" + AnalyticsSettings.eventUrl + "\n");
            AnalyticsOptions.SetMaskBit(33, false);
            text.Append("bit1=" + AnalyticsOptions.GetMaskBit(1) + " bit2=" + AnalyticsOptions.GetMaskBit(2) + "\n");
            ErrorReports.captureEnabled = true;
            text.Append("capture=" + ErrorReports.captureEnabled + "\n");

            text.Append("device present=" + XRDevice.isPresent + " model=[" + XRDevice.model + "] loaded=[" +
                        XRSettings.loadedDeviceName + "] rate=" + XRDevice.refreshRate + "\n");
            return text.ToString();
        }
    }
}
