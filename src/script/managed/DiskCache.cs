// The on-disk cache of downloaded content: its space, expiry, switches and
// entries. Changes need an authorized cache; refusals are logged.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public struct Hash128
    {
        public ulong u64_0;
        public ulong u64_1;

        public static Hash128 Parse(string hashString)
        {
            Hash128 result;
            Parse_ByRef(hashString, out result);
            return result;
        }
        public override string ToString() { return Internal_Hash128ToString(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Parse_ByRef(string hashString, out Hash128 result);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string Internal_Hash128ToString(Hash128 hash);
    }

    public struct CachedEntry
    {
        public string name;
        public int value;
        public int kind;
    }

    public static class DiskCache
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CleanCache();
        public static extern long spaceFree { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern long spaceOccupied { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern long maximumAvailableDiskSpace
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern int expirationDelay
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool compressionEnabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern bool ready { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool Authorize(string name, string domain, long size, int expiration, string signature);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CleanNamedCache(string name);
        public static bool IsVersionCached(string address, Hash128 version) { return IsVersionCached_ByRef(address, ref version); }
        public static bool MarkAsUsed(string address, Hash128 version) { return MarkAsUsed_ByRef(address, ref version); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsVersionCached_ByRef(string address, ref Hash128 version);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool MarkAsUsed_ByRef(string address, ref Hash128 version);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CachedEntry[] GetCachedEntries();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool DeleteFromCache(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetVersionFromCache(string name);
        public static extern int indexVersion { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
