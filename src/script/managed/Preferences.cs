// Per-user preferences: small named values kept between runs. A write answers
// whether the value was stored; a read answers its default when missing.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static class Preferences
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetInt(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetFloat(string key, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetString(string key, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetInt(string key, int defaultValue);
        public static int GetInt(string key) { return GetInt(key, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetFloat(string key, float defaultValue);
        public static float GetFloat(string key) { return GetFloat(key, 0.0f); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetString(string key, string defaultValue);
        public static string GetString(string key) { return GetString(key, ""); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DeleteKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DeleteAll();
    }
}
