// Speech recognition: keyword and grammar recognizers of the shared
// phrase-recognition system, and free dictation. Objects keep the native
// recognizer's pointer. The engine calls the Invoke methods below on the main
// thread when the platform has recognised something; each raises the event
// scripts subscribe to.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace GannetCore.Speech
{
    // The platform's confidence numbering: a smaller number is surer.
    public enum ConfidenceLevel { High = 0, Medium = 1, Low = 2, Rejected = 3 }

    public enum SpeechSystemStatus { Stopped = 0, Running = 1, Failed = 2 }

    // What the phrase-recognition system reports when its session fails.
    public enum SpeechError
    {
        NoError = 0,
        TopicLanguageNotSupported = 1,
        GrammarLanguageMismatch = 2,
        GrammarCompilationFailure = 3,
        AudioQualityFailure = 4,
        PauseLimitExceeded = 5,
        TimeoutExceeded = 6,
        NetworkFailure = 7,
        MicrophoneUnavailable = 8,
        UnknownError = 9
    }

    // Why a dictation ended.
    public enum DictationCompletionCause
    {
        Complete = 0,
        AudioQualityFailure = 1,
        Canceled = 2,
        TimeoutExceeded = 3,
        PauseLimitExceeded = 4,
        NetworkFailure = 5,
        MicrophoneUnavailable = 6,
        UnknownError = 7
    }

    // The kind of speech a dictation expects.
    public enum DictationTopicConstraint { WebSearch = 0, Dictation = 1, Form = 2 }

    // One semantic property of a recognised phrase and its values.
    public struct SemanticMeaning
    {
        public string key;
        public string[] values;
    }

    public struct PhraseRecognizedEventArgs
    {
        public readonly ConfidenceLevel confidence;
        // Null when the phrase carried no semantic properties.
        public readonly SemanticMeaning[] semanticMeanings;
        public readonly string text;
        public readonly DateTime phraseStartTime;
        public readonly TimeSpan phraseDuration;

        internal PhraseRecognizedEventArgs(string text, ConfidenceLevel confidence, SemanticMeaning[] semanticMeanings,
                                           DateTime phraseStartTime, TimeSpan phraseDuration)
        {
            this.text = text;
            this.confidence = confidence;
            this.semanticMeanings = semanticMeanings;
            this.phraseStartTime = phraseStartTime;
            this.phraseDuration = phraseDuration;
        }
    }

    public static class PhraseRecognitionSystem
    {
        public delegate void ErrorDelegate(SpeechError errorCode);
        public delegate void StatusDelegate(SpeechSystemStatus status);

        public static event ErrorDelegate OnError;
        public static event StatusDelegate OnStatusChanged;

        public static extern bool isSupported { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int Status { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Restart();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Shutdown();

        static void PhraseRecognitionSystem_InvokeErrorEvent(int errorCode)
        {
            ErrorDelegate handler = OnError;
            if (handler != null) handler((SpeechError)errorCode);
        }

        static void PhraseRecognitionSystem_InvokeStatusChangedEvent(int status)
        {
            StatusDelegate handler = OnStatusChanged;
            if (handler != null) handler((SpeechSystemStatus)status);
        }
    }

    public abstract class PhraseRecognizer : IDisposable
    {
        public delegate void PhraseRecognizedDelegate(PhraseRecognizedEventArgs args);

        // DateTime.MaxValue as a platform date-time.
        const long kLatestFileTime = 2650467743999999999;

        internal IntPtr m_Recognizer;

        public event PhraseRecognizedDelegate OnPhraseRecognized;

        internal PhraseRecognizer() { }

        ~PhraseRecognizer()
        {
            // The finalizer's thread is not the main thread: the recognizer goes there.
            if (m_Recognizer != IntPtr.Zero)
            {
                DestroyThreaded(m_Recognizer);
                m_Recognizer = IntPtr.Zero;
            }
        }

        public void Start()
        {
            if (m_Recognizer != IntPtr.Zero) Start_Internal(m_Recognizer);
        }

        public void Stop()
        {
            if (m_Recognizer != IntPtr.Zero) Stop_Internal(m_Recognizer);
        }

        public bool IsRunning
        {
            get { return m_Recognizer != IntPtr.Zero && IsRunning_Internal(m_Recognizer); }
        }

        public void Dispose()
        {
            if (m_Recognizer != IntPtr.Zero)
            {
                Destroy(m_Recognizer);
                m_Recognizer = IntPtr.Zero;
            }
            GC.SuppressFinalize(this);
        }

        // The start is a platform date-time (100 ns units since 1601) and the
        // duration a platform time span (100 ns units).
        void InvokePhraseRecognizedEvent(string text, int confidence, SemanticMeaning[] semanticMeanings,
                                         long phraseStartFileTime, long phraseDurationTicks)
        {
            PhraseRecognizedDelegate handler = OnPhraseRecognized;
            if (handler == null) return;
            DateTime start = phraseStartFileTime >= 0 && phraseStartFileTime <= kLatestFileTime
                                 ? DateTime.FromFileTimeUtc(phraseStartFileTime)
                                 : DateTime.MinValue;
            handler(new PhraseRecognizedEventArgs(text, (ConfidenceLevel)confidence, semanticMeanings, start,
                                                  new TimeSpan(phraseDurationTicks)));
        }

        // keys[i] owns the next valueCounts[i] entries of the flat values list.
        static SemanticMeaning[] MarshalSemanticMeaning(string[] keys, string[] values, int[] valueCounts, int keyCount)
        {
            if (keys == null || values == null || valueCounts == null) return null;
            int count = Math.Min(keyCount, Math.Min(keys.Length, valueCounts.Length));
            SemanticMeaning[] meanings = new SemanticMeaning[count];
            int next = 0;
            for (int i = 0; i < count; ++i)
            {
                int size = Math.Max(0, Math.Min(valueCounts[i], values.Length - next));
                string[] own = new string[size];
                Array.Copy(values, next, own, 0, size);
                next += size;
                meanings[i].key = keys[i];
                meanings[i].values = own;
            }
            return meanings;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Start_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Stop_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool IsRunning_Internal(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Destroy(IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void DestroyThreaded(IntPtr recognizer);
    }

    public sealed class KeywordRecognizer : PhraseRecognizer
    {
        public IEnumerable<string> Keywords { get; private set; }

        public KeywordRecognizer(string[] keywords) : this(keywords, ConfidenceLevel.Medium) { }

        public KeywordRecognizer(string[] keywords, ConfidenceLevel minimumConfidence)
        {
            if (keywords == null) throw new ArgumentNullException("keywords");
            if (keywords.Length == 0) throw new ArgumentException("At least one keyword must be given.", "keywords");
            for (int i = 0; i < keywords.Length; ++i)
                if (keywords[i] == null) throw new ArgumentNullException("keywords[" + i + "]");
            Keywords = keywords;
            Create(this, keywords, (int)minimumConfidence, out m_Recognizer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, string[] keywords, int confidence, out IntPtr recognizer);
    }

    public sealed class GrammarRecognizer : PhraseRecognizer
    {
        public string GrammarFilePath { get; private set; }

        public GrammarRecognizer(string grammarFilePath) : this(grammarFilePath, ConfidenceLevel.Medium) { }

        public GrammarRecognizer(string grammarFilePath, ConfidenceLevel minimumConfidence)
        {
            if (grammarFilePath == null) throw new ArgumentNullException("grammarFilePath");
            GrammarFilePath = grammarFilePath;
            Create(this, grammarFilePath, (int)minimumConfidence, out m_Recognizer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, string grammarFilePath, int confidence, out IntPtr recognizer);
    }

    public sealed class DictationRecognizer : IDisposable
    {
        public delegate void DictationHypothesisDelegate(string text);
        public delegate void DictationResultDelegate(string text, ConfidenceLevel confidence);
        public delegate void DictationCompletedDelegate(DictationCompletionCause cause);
        public delegate void DictationErrorHandler(string error, int hresult);

        internal IntPtr m_Recognizer;

        public event DictationHypothesisDelegate DictationHypothesis;
        public event DictationResultDelegate DictationResult;
        public event DictationCompletedDelegate DictationComplete;
        public event DictationErrorHandler DictationError;

        public DictationRecognizer() : this(ConfidenceLevel.Medium, DictationTopicConstraint.Dictation) { }
        public DictationRecognizer(ConfidenceLevel minimumConfidence) : this(minimumConfidence, DictationTopicConstraint.Dictation) { }
        public DictationRecognizer(DictationTopicConstraint topic) : this(ConfidenceLevel.Medium, topic) { }

        public DictationRecognizer(ConfidenceLevel minimumConfidence, DictationTopicConstraint topic)
        {
            Create(this, (int)minimumConfidence, (int)topic, 0, out m_Recognizer);
            Prepare(m_Recognizer);
        }

        ~DictationRecognizer()
        {
            if (m_Recognizer != IntPtr.Zero)
            {
                DestroyThreaded(m_Recognizer);
                m_Recognizer = IntPtr.Zero;
            }
        }

        public SpeechSystemStatus Status
        {
            get { return m_Recognizer != IntPtr.Zero ? (SpeechSystemStatus)GetStatus(m_Recognizer) : SpeechSystemStatus.Stopped; }
        }

        public float AutoSilenceTimeoutSeconds
        {
            get { return m_Recognizer != IntPtr.Zero ? GetAutoSilenceTimeoutSeconds(m_Recognizer) : 0f; }
            set { if (m_Recognizer != IntPtr.Zero) SetAutoSilenceTimeoutSeconds(m_Recognizer, value); }
        }

        public float InitialSilenceTimeoutSeconds
        {
            get { return m_Recognizer != IntPtr.Zero ? GetInitialSilenceTimeoutSeconds(m_Recognizer) : 0f; }
            set { if (m_Recognizer != IntPtr.Zero) SetInitialSilenceTimeoutSeconds(m_Recognizer, value); }
        }

        public void Start()
        {
            if (m_Recognizer != IntPtr.Zero) Start(m_Recognizer);
        }

        public void Stop()
        {
            if (m_Recognizer != IntPtr.Zero) Stop(m_Recognizer);
        }

        public void Dispose()
        {
            if (m_Recognizer != IntPtr.Zero)
            {
                Destroy(m_Recognizer);
                m_Recognizer = IntPtr.Zero;
            }
            GC.SuppressFinalize(this);
        }

        void DictationRecognizer_InvokeHypothesisGeneratedEvent(string text)
        {
            DictationHypothesisDelegate handler = DictationHypothesis;
            if (handler != null) handler(text);
        }

        void DictationRecognizer_InvokeResultGeneratedEvent(string text, int confidence)
        {
            DictationResultDelegate handler = DictationResult;
            if (handler != null) handler(text, (ConfidenceLevel)confidence);
        }

        void DictationRecognizer_InvokeCompletedEvent(int cause)
        {
            DictationCompletedDelegate handler = DictationComplete;
            if (handler != null) handler((DictationCompletionCause)cause);
        }

        void DictationRecognizer_InvokeErrorEvent(string error, int hresult)
        {
            DictationErrorHandler handler = DictationError;
            if (handler != null) handler(error, hresult);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Create(object owner, int confidence, int topic, int reserved, out IntPtr recognizer);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Prepare(IntPtr recognizer);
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
