// A script that listens to the speech recognizers' events: a dictation's
// hypotheses, results, completion and errors, a keyword recognizer's phrases
// with their confidence, timing and meanings, and the phrase-recognition
// system's status changes and errors. Each event is written down in order.
using System;
using System.Collections.Generic;
using GannetCore.Speech;

namespace GannetTests
{
    public static class SpeechEventScenario
    {
        static readonly List<string> s_Calls = new List<string>();
        static bool s_Subscribed;
        static DictationRecognizer s_Dictation;
        static KeywordRecognizer s_Keywords;

        public static string ListenToTheSystem()
        {
            s_Calls.Clear();
            if (!s_Subscribed)
            {
                PhraseRecognitionSystem.OnStatusChanged += status => s_Calls.Add("status " + status);
                PhraseRecognitionSystem.OnError += code => s_Calls.Add("system error " + code);
                s_Subscribed = true;
            }
            return "listening";
        }

        public static string StartDictation()
        {
            s_Dictation = new DictationRecognizer(ConfidenceLevel.Medium);
            s_Dictation.DictationHypothesis += text => s_Calls.Add("hypothesis " + text);
            s_Dictation.DictationResult += (text, confidence) => s_Calls.Add("result " + text + " " + confidence);
            s_Dictation.DictationComplete += cause => s_Calls.Add("complete " + cause);
            s_Dictation.DictationError += (error, hresult) => s_Calls.Add("error " + error + " " + hresult);
            s_Dictation.Start();
            return "started";
        }

        public static string DictationStatus()
        {
            return s_Dictation.Status.ToString();
        }

        public static string DisposeDictation()
        {
            s_Dictation.Dispose();
            s_Dictation = null;
            return "disposed";
        }

        public static string StartKeywords()
        {
            s_Keywords = new KeywordRecognizer(new[] { "lights on", "lights off" }, ConfidenceLevel.Low);
            s_Keywords.OnPhraseRecognized += args =>
            {
                string meanings = "none";
                if (args.semanticMeanings != null)
                {
                    List<string> parts = new List<string>();
                    foreach (SemanticMeaning meaning in args.semanticMeanings)
                        parts.Add(meaning.key + "=" + string.Join("|", meaning.values));
                    meanings = string.Join(";", parts.ToArray());
                }
                s_Calls.Add("phrase " + args.text + " " + args.confidence + " " + meanings + " " +
                            args.phraseStartTime.ToFileTimeUtc() + " " + args.phraseDuration.Ticks);
            };
            s_Keywords.Start();
            return s_Keywords.IsRunning ? "running" : "stopped";
        }

        public static string DisposeKeywords()
        {
            s_Keywords.Dispose();
            s_Keywords = null;
            return "disposed";
        }

        // The calls since the last report, comma-separated, in order.
        public static string Calls()
        {
            string text = string.Join(",", s_Calls.ToArray());
            s_Calls.Clear();
            return text;
        }
    }
}
