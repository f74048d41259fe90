// The analytics client and its custom events, the analytics switches, the
// error-report capture switch and the remote settings. The client holds a
// counted reference to the engine's one client in m_Ptr, a custom event its
// native event; both give them up on Dispose (the finalizer does so too).
using System;
using System.Runtime.CompilerServices;

namespace GannetEngine.Analytics
{
    // What every client operation answers, as the engine gives it.
    public enum AnalyticsResult
    {
        Ok = 0,
        NotInitialized = 1,
        AnalyticsDisabled = 2,
        TooManyItems = 3,
        SizeLimitReached = 4,
        TooManyRequests = 5,
        InvalidData = 6,
    }

    public enum Gender
    {
        Male = 0,
        Female = 1,
        Unknown = 2,
    }

    public sealed class AnalyticsClient : IDisposable
    {
        internal IntPtr m_Ptr;

        public AnalyticsClient() { Attach(); }
        ~AnalyticsClient() { Release(); }
        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        // False while the global settings hold no web service.
        public bool isAttached { get { return m_Ptr != IntPtr.Zero; } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool Attach();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Release();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult Flush();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult SendCustomEvent(CustomEvent customEvent);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult SendEvent(string eventName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult Transaction(string productId, double amount, string currency);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult TransactionWithReceipt(string productId, double amount, string currency, string receipt, string signature, bool usingStoreService);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AnalyticsResult SetUserGender(int gender);
        public AnalyticsResult SetUserGender(Gender gender) { return SetUserGender((int)gender); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult SetUserBirthYear(int birthYear);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnalyticsResult SetUserId(string userId);
    }

    // An event of a name and ordered, typed parameters; a name given twice
    // keeps its first value (the adder answers false).
    public sealed class CustomEvent : IDisposable
    {
        internal IntPtr m_Ptr;

        public CustomEvent(string name) { Create(name); }
        ~CustomEvent() { Destroy(); }
        public void Dispose()
        {
            Destroy();
            GC.SuppressFinalize(this);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Destroy();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddBool(string key, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddChar(string key, char value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddByte(string key, byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddSByte(string key, sbyte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddShort(string key, short value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddInt(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddUInt(string key, uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddUInt64(string key, ulong value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddDouble(string key, double value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddString(string key, string value);
    }

    // The analytics manager's switches and URL overrides, and the
    // installation identifier. Without the manager every getter answers
    // false or an empty string and every setter does nothing.
    public static class AnalyticsSettings
    {
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool overrideEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string eventUrl { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string configUrl { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string installId { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    // The options record of the analytics manager. Text keys other than 8
    // and 11 are logged: the getter answers an empty string, the setter does nothing.
    public static class AnalyticsOptions
    {
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool flag { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool overrideEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMaskBit(int bit);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMaskBit(int bit, bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetText(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetText(int key, string text);
    }

    // Whether logged exceptions are sent to the error-report service; false,
    // and not settable, while no report forwarder runs.
    public static class ErrorReports
    {
        public static extern bool captureEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}

namespace GannetEngine
{
    // The service's remote configuration table; Updated runs on the main
    // thread each time a new table replaced the old.
    public static class RemoteSettings
    {
        public delegate void UpdatedEventHandler();
        public static event UpdatedEventHandler Updated;

        static void CallOnUpdate()
        {
            UpdatedEventHandler handler = Updated;
            if (handler != null)
                handler();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetInt(string key, int defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetFloat(string key, float defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetString(string key, string defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetBool(string key, bool defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasKey(string key);
    }
}
