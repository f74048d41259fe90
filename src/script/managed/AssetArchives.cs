// Asset archives: separately built packages of serialized assets, the
// manifest that describes a set of them, and the requests that load them.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public sealed class AssetPackage : Object
    {
        public static AssetArchiveCreateRequest LoadFromMemoryAsync(byte[] binary, uint crc = 0) { return LoadFromMemoryAsync_Internal(binary, crc); }
        public static AssetPackage LoadFromMemory(byte[] binary, uint crc = 0) { return LoadFromMemory_Internal(binary, crc); }
        public static AssetArchiveCreateRequest LoadFromFileAsync(string path, uint crc = 0, ulong offset = 0) { return LoadFromFileAsync_Internal(path, crc, offset); }
        public static AssetPackage LoadFromFile(string path, uint crc = 0, ulong offset = 0) { return LoadFromFile_Internal(path, crc, offset); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetArchiveCreateRequest LoadFromMemoryAsync_Internal(byte[] binary, uint crc);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetPackage LoadFromMemory_Internal(byte[] binary, uint crc);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetArchiveCreateRequest LoadFromFileAsync_Internal(string path, uint crc, ulong offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetPackage LoadFromFile_Internal(string path, uint crc, ulong offset);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetPackage FromName(string name);

        public extern Object mainAsset { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isStreamedSceneArchive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Contains(string name);
        public Object LoadAsset(string name, Type type) { return LoadAsset_Internal(name, type); }
        public AssetArchiveRequest LoadAssetAsync(string name, Type type) { return LoadAssetAsync_Internal(name, type); }
        public AssetArchiveRequest LoadAssetWithSubAssetsAsync(string name, Type type) { return LoadAssetWithSubAssetsAsync_Internal(name, type); }
        public Object[] LoadAllAssets(Type type) { return LoadAssets_Internal("", type); }
        public Object[] LoadAssetWithSubAssets(string name, Type type) { return LoadAssets_Internal(name, type); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Object LoadAsset_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetArchiveRequest LoadAssetAsync_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetArchiveRequest LoadAssetWithSubAssetsAsync_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Object[] LoadAssets_Internal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Unload(bool unloadAllLoadedObjects);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllAssetNames();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllScenePaths();
    }

    public sealed class AssetArchiveCreateRequest : AsyncOperation
    {
        public extern AssetPackage archive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class AssetArchiveRequest : AsyncOperation
    {
        public extern Object asset { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Object[] allAssets { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // From now on asking for the assets before the load is done finds none
        // instead of loading them on the calling thread.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearLoadOnEarlyFetch();
    }

    public sealed class DependencyManifest : Object
    {
        public Hash128 GetArchiveHash(string name) { Hash128 hash; GetArchiveHash_ByRef(name, out hash); return hash; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetArchiveHash_ByRef(string name, out Hash128 hash);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllArchives();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllArchivesWithVariant();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetDirectDependencies(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllDependencies(string name);
    }
}
