// HTTP requests started from scripts and what they delivered. The native
// request lives in m_Ptr; Dispose gives it up (the finalizer does so on a job).
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public partial class WebRequest : IDisposable
    {
        public WebRequest(string url) { InternalStart(url, null, new string[0]); }
        public WebRequest(string url, byte[] postData) { InternalStart(url, postData, new string[0]); }
        public WebRequest(string url, byte[] postData, string[] headerNamesAndValues)
        {
            InternalStart(url, postData, headerNamesAndValues ?? new string[0]);
        }
        WebRequest() { }

        public static WebRequest LoadFromCacheOrDownload(string url, Hash128 version, uint crc)
        {
            WebRequest request = new WebRequest();
            request.InternalStartCachedDownload(url, ref version, crc);
            return request;
        }

        ~WebRequest() { InternalDispose(true); }
        public void Dispose()
        {
            InternalDispose(false);
            GC.SuppressFinalize(this);
        }

        public extern string error { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string text { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string url { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern byte[] bytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool succeeded { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float progress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float uploadProgress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int bytesReceived { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int priority { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern AssetPackage package { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Texture2D texture { get { return GetTexture(false); } }
        public Texture2D textureNonReadable { get { return GetTexture(true); } }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern Texture2D GetTexture(bool nonReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void LoadImageIntoTexture(Texture2D texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AudioClip GetAudioClip(bool threeD, bool stream, int audioType);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object GetVideoTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string FetchTextNow(string url);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CheckNotice(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetGlobalHandler(out IntPtr handler);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalStart(string url, byte[] postData, string[] headerNamesAndValues);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalStartCachedDownload(string url, ref Hash128 version, uint crc);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalDispose(bool releaseOnJob);
    }
}
