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
