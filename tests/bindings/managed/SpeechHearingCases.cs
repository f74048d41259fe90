// A script that listens through the system's recogniser: a keyword recognizer
// that waits for one of its phrases, then a dictation that writes down what
// it hears and how it ends. Each event is written down in order.
using System.Collections.Generic;
using GannetCore.Speech;

namespace GannetTests
{
    public static class SpeechHearingScenario
    {
        static readonly List<string> s_Calls = new List<string>();
        static KeywordRecognizer s_Keywords;
        static DictationRecognizer s_Dictation;
        static bool s_Hypothesis;

        public static string ListenForKeywords()
        {
            s_Calls.Clear();
            s_Keywords = new KeywordRecognizer(new[] { "open the door", "close the window" }, ConfidenceLevel.Medium);
            s_Keywords.OnPhraseRecognized += args => s_Calls.Add("phrase " + args.text + " " + args.confidence);
            s_Keywords.Start();
            return ((SpeechSystemStatus)PhraseRecognitionSystem.Status).ToString();
        }

        // Dictation cannot run beside the phrase system: it goes first.
        public static string StopKeywords()
        {
            s_Keywords.Stop();
            s_Keywords.Dispose();
            s_Keywords = null;
            PhraseRecognitionSystem.Shutdown();
            return ((SpeechSystemStatus)PhraseRecognitionSystem.Status).ToString();
        }

        public static string Dictate()
        {
            s_Hypothesis = false;
            s_Dictation = new DictationRecognizer(ConfidenceLevel.Rejected);
            s_Dictation.AutoSilenceTimeoutSeconds = 1f;
            s_Dictation.DictationHypothesis += text =>
            {
                if (!s_Hypothesis)
                    s_Calls.Add("hypothesis");
                s_Hypothesis = true;
            };
            s_Dictation.DictationResult += (text, confidence) => s_Calls.Add("result " + text);
            s_Dictation.DictationComplete += cause => s_Calls.Add("complete " + cause);
            s_Dictation.DictationError += (error, hresult) => s_Calls.Add("error " + error);
            s_Dictation.Start();
            return "started";
        }

        public static string DisposeDictation()
        {
            string status = s_Dictation.Status.ToString();
            s_Dictation.Dispose();
            s_Dictation = null;
            return status;
        }

        // The calls so far, comma-separated, in order.
        public static string Calls()
        {
            return string.Join(",", s_Calls.ToArray());
        }
    }
}
