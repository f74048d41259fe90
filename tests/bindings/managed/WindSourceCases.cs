// A script that sets a wind source's settings and reads its pulse magnitude back.
using System;
using GannetCore;

namespace GannetTests
{
    public static class WindSourceScenario
    {
        public static string Configure(WindSource source)
        {
            source.mode = 1;
            source.radius = 7.5f;
            source.windMain = 2;
            source.windTurbulence = 0.25f;
            source.windPulseMagnitude = 0.75f;
            source.windPulseFrequency = 0.125f;
            return "pulse " + source.windPulseMagnitude.ToString(System.Globalization.CultureInfo.InvariantCulture);
        }
    }
}
