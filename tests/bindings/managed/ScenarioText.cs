// What the binding scenarios share in writing their reports: a number with
// two decimals, and the kind of exception a call raised ("none" for none).
using System;
using System.Globalization;

namespace GannetTests
{
    static class ScenarioText
    {
        public static string F(float value) { return value.ToString("0.00", CultureInfo.InvariantCulture); }

        public static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }
    }
}
