// Speech recognition: keyword and grammar recognizers of the shared
// phrase-recognition system, and free dictation. Objects keep the native
// recognizer's pointer.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore.Speech
{
    public static class PhraseRecognitionSystem
    {
        public static extern bool isSupported { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int Status { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Restart();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Shutdown();
    }

    public class PhraseRecognizer
    {
        internal IntPtr m_Recognizer;

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Start_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Stop_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool IsRunning_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Destroy(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void DestroyThreaded(IntPtr recognizer);
    }

    public sealed class KeywordRecognizer : PhraseRecognizer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, string[] keywords, int confidence, out IntPtr recognizer);
    }

    public sealed class GrammarRecognizer : PhraseRecognizer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, string grammarFilePath, int confidence, out IntPtr recognizer);
    }

    public sealed class DictationRecognizer
    {
        internal IntPtr m_Recognizer;

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, int confidence, int topic, int reserved, out IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Start(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Stop(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Destroy(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void DestroyThreaded(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetStatus(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern float GetInitialSilenceTimeoutSeconds(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetInitialSilenceTimeoutSeconds(IntPtr recognizer, float seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern float GetAutoSilenceTimeoutSeconds(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetAutoSilenceTimeoutSeconds(IntPtr recognizer, float seconds);
    }
}
