// Web requests that scripts configure, send once and poll: the native request
// lives in m_Ptr, its handlers in theirs.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore.Networking
{
    public class WebTransfer : IDisposable
    {
        internal IntPtr m_Ptr;

        public WebTransfer() { Create(); }
        public WebTransfer(string url, string method) : this()
        {
            this.url = url;
            SetMethodText(method);
        }
        ~WebTransfer() { Release(); }
        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        void SetMethodText(string method)
        {
            switch (method)
            {
                case "GET": this.method = 0; break;
                case "POST": this.method = 1; break;
                case "PUT": this.method = 2; break;
                case "HEAD": this.method = 3; break;
                default: customMethod = method; break;
            }
        }

        [IC(MethodImplOptions.InternalCall)] extern void Create();
        [IC(MethodImplOptions.InternalCall)] extern void Release();
        [IC(MethodImplOptions.InternalCall)] public extern void Abort();
        [IC(MethodImplOptions.InternalCall)] public extern AsyncOperation Send();
        public extern string url { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int method { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern string customMethod { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int redirectLimit { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool chunkedTransfer { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool useContinue { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern string GetRequestHeader(string name);
        [IC(MethodImplOptions.InternalCall)] public extern void SetRequestHeader(string name, string value);
        [IC(MethodImplOptions.InternalCall)] public extern string GetResponseHeader(string name);
        [IC(MethodImplOptions.InternalCall)] public extern string[] GetResponseHeaderNames();
        public extern long responseCode { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool canBeConfigured { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isDone { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isError { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int errorCode { [IC(MethodImplOptions.InternalCall)] get; }
        public extern string error { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float downloadProgress { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float uploadProgress { [IC(MethodImplOptions.InternalCall)] get; }
        public extern ulong downloadedBytes { [IC(MethodImplOptions.InternalCall)] get; }
        public extern ulong uploadedBytes { [IC(MethodImplOptions.InternalCall)] get; }
        public extern UploadSource uploadSource { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern DownloadReceiver downloadReceiver { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        // Combines the current URL and a redirect's Location into the next URL.
        static string ResolveRedirect(string baseUrl, string location)
        {
            return new Uri(new Uri(baseUrl), location).AbsoluteUri;
        }
    }

    // The body of a request.
    public class UploadSource : IDisposable
    {
        internal IntPtr m_Ptr;

        public UploadSource(byte[] data) { CreateRaw(data); }
        ~UploadSource() { Release(); }
        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        [IC(MethodImplOptions.InternalCall)] extern void CreateRaw(byte[] data);
        [IC(MethodImplOptions.InternalCall)] extern void Release();
        public extern string contentType { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern byte[] data { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float progress { [IC(MethodImplOptions.InternalCall)] get; }
    }

    // Where a response body goes: kept in memory by default, or handed to a
    // derived class's ReceiveData as it arrives.
    public class DownloadReceiver : IDisposable
    {
        internal IntPtr m_Ptr;

        public DownloadReceiver() { CreateBuffer(); }
        // The kinds made from the body create their own native handler.
        internal DownloadReceiver(bool ownHandler) { }
        // A derived class gets the bytes; with a buffer every chunk goes into it.
        protected DownloadReceiver(byte[] buffer)
        {
            CreateScript();
            SetReceiveBuffer(buffer);
        }
        ~DownloadReceiver() { Release(); }
        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        protected virtual bool ReceiveData(byte[] data, int dataLength) { return true; }
        protected virtual float GetProgress() { return 0.0f; }
        protected virtual void CompleteContent() { }
        protected virtual void ReceiveContentLength(int contentLength) { }

        [IC(MethodImplOptions.InternalCall)] extern void CreateBuffer();
        [IC(MethodImplOptions.InternalCall)] extern void CreateScript();
        [IC(MethodImplOptions.InternalCall)] extern void Release();
        [IC(MethodImplOptions.InternalCall)] extern void SetReceiveBuffer(byte[] buffer);
        public extern bool isDone { [IC(MethodImplOptions.InternalCall)] get; }
        public extern byte[] data { [IC(MethodImplOptions.InternalCall)] get; }
        public extern string text { [IC(MethodImplOptions.InternalCall)] get; }
    }
    // Decodes the body into a texture once it arrived.
    public sealed class TextureReceiver : DownloadReceiver
    {
        public TextureReceiver() : this(true) { }
        public TextureReceiver(bool readable) : base(true) { CreateTexture(readable); }
        public GannetCore.Texture2D texture { get { return GetTexture(); } }

        [IC(MethodImplOptions.InternalCall)] extern void CreateTexture(bool readable);
        [IC(MethodImplOptions.InternalCall)] extern GannetCore.Texture2D GetTexture();
    }

    // Streams the body into a package load; with a version hash through the disk cache.
    public sealed class PackageReceiver : DownloadReceiver
    {
        public PackageReceiver(string url, uint crc) : base(true) { CreatePackage(url, crc); }
        public PackageReceiver(string url, GannetCore.Hash128 hash, uint crc) : base(true)
        {
            CreateCachedPackage(url, ref hash, crc);
        }
        public GannetCore.AssetPackage package { get { return GetPackage(); } }

        [IC(MethodImplOptions.InternalCall)] extern void CreatePackage(string url, uint crc);
        [IC(MethodImplOptions.InternalCall)] extern void CreateCachedPackage(string url, ref GannetCore.Hash128 hash, uint crc);
        [IC(MethodImplOptions.InternalCall)] extern GannetCore.AssetPackage GetPackage();
    }

    // Makes a streamed audio clip of the body.
    public sealed class AudioClipReceiver : DownloadReceiver
    {
        public AudioClipReceiver(string url, int audioType) : base(true) { CreateAudioClip(url, audioType); }
        public GannetCore.SoundClip audioClip { get { return GetAudioClip(); } }

        [IC(MethodImplOptions.InternalCall)] extern void CreateAudioClip(string url, int audioType);
        [IC(MethodImplOptions.InternalCall)] extern GannetCore.SoundClip GetAudioClip();
    }
}
