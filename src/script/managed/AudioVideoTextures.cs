// The video texture (play, loop and its sound) and the capture texture to scripts.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public class StreamedTexture : Texture
    {
        internal StreamedTexture() { }
    }

    public sealed class VideoTexture : StreamedTexture
    {
        internal VideoTexture() { }

        public extern bool isPlaying { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool loop { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isReadyToPlay { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float duration { [IC(MethodImplOptions.InternalCall)] get; }
        public extern AudioClip audioClip { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void Play();
        [IC(MethodImplOptions.InternalCall)] public extern void Pause();
        [IC(MethodImplOptions.InternalCall)] public extern void Stop();
    }
    public sealed class CaptureTexture : StreamedTexture
    {
        public CaptureTexture() : this(null, 0, 0, 0) { }
        public CaptureTexture(string deviceName) : this(deviceName, 0, 0, 0) { }
        public CaptureTexture(string deviceName, int width, int height, float frameRate) { Internal_Create(deviceName, width, height, frameRate); }

        public Color GetPixel(int x, int y)
        {
            Color value;
            GetPixel_ByRef(x, y, out value);
            return value;
        }
        public Color[] GetPixels(int x, int y, int blockWidth, int blockHeight) { return GetPixelsImpl(x, y, blockWidth, blockHeight); }

        public extern string deviceName { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float requestedFPS { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int requestedHeight { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isPlaying { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool hasFrame { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string[] devices { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Create(string deviceName, int width, int height, float frameRate);
        [IC(MethodImplOptions.InternalCall)] extern void GetPixel_ByRef(int x, int y, out Color value);
        [IC(MethodImplOptions.InternalCall)] extern Color[] GetPixelsImpl(int x, int y, int blockWidth, int blockHeight);
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(Color32[] colors);
    }
}
