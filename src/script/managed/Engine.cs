using System;

namespace GannetCore
{
    // The entry points native code calls by name.
    public static class Engine
    {
        static string s_DataFolder = "";
        static bool s_Initialized;

        public static string DataFolder { get { return s_DataFolder; } }
        public static bool Initialized { get { return s_Initialized; } }

        // Runs once the engine assembly (or the reserved one beside it) loaded.
        static void Initialize()
        {
            s_Initialized = true;
        }

        // The data folder, with a trailing separator.
        static void SetDataFolder(string folder)
        {
            s_DataFolder = folder ?? "";
        }

        // A managed stack trace as the log shows it: one frame a line, without
        // the runtime's "at" prefixes and code offsets; mode 1 also drops the
        // frames of the engine's own namespace. The " in file:line" of a frame
        // stays, as native code reads the location from it.
        static string FormatStackTrace(string trace, int mode)
        {
            if (trace == null)
                return "";
            var text = new System.Text.StringBuilder();
            foreach (string raw in trace.Split('\n'))
            {
                string line = raw.Trim();
                if (line.StartsWith("at "))
                    line = line.Substring(3);
                int offset = line.IndexOf(" [0x");
                if (offset >= 0)
                {
                    int end = line.IndexOf(']', offset);
                    if (end > offset)
                        line = line.Remove(offset, end - offset + 1);
                }
                if (line.Length == 0 || (mode == 1 && line.StartsWith("GannetCore.Engine.")))
                    continue;
                text.Append(line).Append('\n');
            }
            return text.ToString();
        }

        // The managed calls under the native code that asks, formatted as
        // above: the log attaches it to a record made while a script runs.
        static string CurrentStackTrace()
        {
            return FormatStackTrace(new System.Diagnostics.StackTrace(1, true).ToString(), 1);
        }

        // Takes an exception apart for the log: its messages (inner ones
        // appended) and its stack trace.
        static void SplitException(Exception exception, out string message, out string stackTrace)
        {
            message = null;
            stackTrace = null;
            if (exception == null)
                return;
            string text = exception.GetType().FullName + ": " + exception.Message;
            string trace = exception.StackTrace ?? "";
            for (Exception inner = exception.InnerException; inner != null; inner = inner.InnerException)
            {
                text += "\n" + inner.GetType().FullName + ": " + inner.Message;
                trace = (inner.StackTrace ?? "") + "\n" + trace;
            }
            message = text;
            stackTrace = trace;
        }
    }
}
