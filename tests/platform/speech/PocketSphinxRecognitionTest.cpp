// The system's recogniser hearing synthesised recordings through the phrase
// system and a dictation recognizer, as scripts see them.

#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/PocketSphinxSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What scripts were told since the last reset. One recognized phrase adds one entry each to
// phrases, meanings, confidences and durations, so the same index in these four belongs to the
// same phrase.
struct Heard
{
    std::vector<std::pair<int32_t, std::string>> phrases; // handle, text
    std::vector<int32_t> confidences;
    std::vector<int64_t> durations;
    std::vector<int32_t> systemErrors;
    std::vector<std::string> hypotheses;
    std::vector<std::pair<std::string, int32_t>> results;
    // One entry for each dictation that completed. Tests wait for this to fill, as the sign that a
    // dictation has ended.
    std::vector<int32_t> causes;
    std::vector<std::string> dictationErrors;
    // Each phrase's meanings as "key=value value;..." ("none" for a null array).
    std::vector<std::string> meanings;
};
// Global because the callbacks below capture nothing.
Heard g_Heard;

std::string HeardText(const uint16_t* text, uint32_t length)
{
    std::string out;
    // A unit outside ASCII becomes a question mark, so an unexpected character shows up in a
    // comparison instead of being cut to some other letter.
    for (uint32_t i = 0; i < length; ++i)
        out += char(text[i] < 0x80 ? text[i] : '?');
    return out;
}

std::string Fixture(const char* name)
{
    return std::string(GANNET_SPEECH_FIXTURES) + "/" + name;
}

// Plays a recording into the real recogniser and collects what scripts hear. A test must call Hear
// before it creates recognizers or pumps, because Hear sets up the queue, the callbacks and the
// platform. Nothing is delivered while a test merely waits; events arrive when Pump dispatches the
// queue.
class PocketSphinxRecognitionTest : public ::testing::Test
{
protected:
    void Hear(const std::string& recording)
    {
        // Starts from an empty record, so nothing of an earlier test is counted.
        g_Heard = Heard{};
        m_Queue = EnsureEventQueue();
        SpeechScriptCallbacks callbacks;
        callbacks.phraseRecognized = [](int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence,
                                        void* meanings, int64_t, int64_t duration) {
            g_Heard.phrases.emplace_back(handle, HeardText(text, length));
            // The pointer is the one buildSemanticMeanings returned. The text is copied here
            // because the next phrase overwrites it.
            g_Heard.meanings.push_back(meanings ? *static_cast<std::string*>(meanings) : "none");
            g_Heard.confidences.push_back(confidence);
            g_Heard.durations.push_back(duration);
        };
        callbacks.buildSemanticMeanings = [](const PlatformString* keys, const PlatformString* values,
                                             const int32_t* counts, uint32_t keyCount) -> void* {
            // Static because its address is returned and has to stay valid until phraseRecognized
            // reads it.
            static std::string built;
            built.clear();
            // The values of all keys lie in one flat array, and counts says how many belong to
            // each key. So v runs on across the keys and is not reset: with keys action and thing
            // and counts 1 and 1, thing takes values[1], giving "action=open;thing=door;".
            for (uint32_t k = 0, v = 0; k < keyCount; ++k)
            {
                uint32_t length = 0;
                const uint16_t* key = WinRt::GetStringBuffer(keys[k], &length);
                built += HeardText(key, length) + "=";
                for (int32_t i = 0; i < counts[k]; ++i, ++v)
                {
                    const uint16_t* value = WinRt::GetStringBuffer(values[v], &length);
                    built += (i ? " " : "") + HeardText(value, length);
                }
                built += ";";
            }
            return &built;
        };
        callbacks.phraseSystemError = [](int32_t code) { g_Heard.systemErrors.push_back(code); };
        callbacks.dictationHypothesis = [](int32_t, const uint16_t* text, uint32_t length) {
            g_Heard.hypotheses.push_back(HeardText(text, length));
        };
        callbacks.dictationResult = [](int32_t, const uint16_t* text, uint32_t length, int32_t confidence) {
            g_Heard.results.emplace_back(HeardText(text, length), confidence);
        };
        callbacks.dictationCompleted = [](int32_t, int32_t cause) { g_Heard.causes.push_back(cause); };
        callbacks.dictationError = [](int32_t, const char* message, int32_t) {
            g_Heard.dictationErrors.push_back(message);
        };
        // Callbacks, recording and platform are all in place before the runtime is initialised and
        // the support answer reset, so both work from this test's settings.
        SetSpeechScriptCallbacks(callbacks);
        SetSpeechAudioRecording(recording.c_str());
        SetSpeechPlatform(GetSystemSpeechPlatform());
        InitWinRt();
        ResetSpeechRecognitionSupport();
    }

    // Takes things down in reverse. The phrase system goes first, then the queue is pumped for a
    // moment so that posted disposals run while the platform and the callbacks are still there.
    // Only after that are they removed.
    void TearDown() override
    {
        SpeechCommandSystem::DestroyInstance();
        Pump([] { return false; }, 0.2);
        SetSpeechPlatform(nullptr);
        LoadWinRtEntryPoints();
        SetSpeechAudioRecording(nullptr);
        ResetSpeechRecognitionSupport();
        SetSpeechScriptCallbacks({});
    }

    // Dispatches events until done says so or the seconds pass.
    bool Pump(const std::function<bool()>& done, double seconds)
    {
        // The steady clock keeps a change of the system time from stretching or cutting the wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            m_Queue->Dispatch();
            // Checked after each dispatch, so an event is noticed in the same round that delivered
            // it. A predicate that returns false makes Pump a plain wait that keeps events
            // flowing.
            if (done())
                return true;
            // Leaves the processor to the decoder, which works on its own thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Creates a phrase recognizer for a script handle. The minimum is the worst confidence that
    // still counts, where a higher number is less sure.
    CommandRecognizer* Keywords(int32_t handle, std::vector<std::u16string> words, int32_t minimum)
    {
        // These pointers lead into words, which lives until this function returns, so they serve
        // for the creation call and no longer.
        std::vector<const uint16_t*> texts;
        for (const std::u16string& w : words)
            texts.push_back(reinterpret_cast<const uint16_t*>(w.c_str()));
        const char* error = nullptr;
        CommandRecognizer* r = CreateWordListRecognizer(handle, texts.data(), uint32_t(texts.size()), minimum, &error);
        // The comparison runs only through EXPECT, so a caller still has to check the result
        // before using it.
        EXPECT_TRUE(r) << (error ? error : "");
        return r;
    }

    EventQueue* m_Queue = nullptr;
};

TEST_F(PocketSphinxRecognitionTest, KeywordRecognizerHearsItsPhraseAndNoOther)
{
    Hear(Fixture("keyword.wav"));
    ASSERT_TRUE(IsSpeechRecognitionSupported());
    // Written with a capital, yet the phrase is expected back in lower case.
    CommandRecognizer* door = Keywords(7, {u"Open the door"}, 2);
    // Listens at the same time with other phrases, so a delivery to handle 8 would show that the
    // phrase was matched wrongly.
    CommandRecognizer* window = Keywords(8, {u"close the window", u"lights off"}, 2);
    ASSERT_TRUE(door && window);
    door->Start();
    window->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.phrases.empty(); }, 30)) << "nothing heard";
    // The rest of the recording and some silence after it bring nothing more.
    Pump([] { return false; }, 1.0);
    ASSERT_EQ(g_Heard.phrases.size(), 1u);
    EXPECT_EQ(g_Heard.phrases[0], std::make_pair(7, std::string("open the door")));
    // The minimum would let 2 through, but a clear recording has to reach medium or better.
    EXPECT_LE(g_Heard.confidences[0], 1);
    EXPECT_GT(g_Heard.durations[0], 0);
    EXPECT_TRUE(g_Heard.systemErrors.empty());
    EXPECT_EQ(GetSpeechCommandSystem()->GetStatus(), 1);
    door->Stop();
    window->Stop();
    // Disposal is posted, and the pumping in TearDown carries it out.
    PostCommandRecognizerDispose(door, -1);
    PostCommandRecognizerDispose(window, -1);
}

// Two grammars listen at once; the phrase goes to the one that says it, with
// the meanings of the tags on its way through that grammar and the file of
// rules it draws on.
TEST_F(PocketSphinxRecognitionTest, GrammarRecognizerHearsAPhraseOfItsGrammarWithItsMeanings)
{
    Hear(Fixture("keyword.wav"));
    TempDir dir;
    // Writes one grammar file into the temporary folder and returns its full path. A file that
    // cannot be opened fails the test but does not end it, since this is a lambda with a return
    // value.
    auto write = [&](const char* name, const char* text) {
        std::string path = dir / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(file);
        if (file)
        {
            std::fputs(text, file);
            std::fclose(file);
        }
        return path;
    };
    // A valid grammar that cannot produce the spoken phrase. It is started first, so the phrase
    // must be matched by content and not by order.
    std::string lights = write("lights.grxml", "<grammar root=\"l\"><rule id=\"l\">lights <one-of><item>on</item>"
                                               "<item>off</item></one-of><tag>out.room=\"all\";</tag></rule></grammar>");
    std::string doors =
        write("doors.grxml",
              "<?xml version=\"1.0\"?>\n<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"command\">\n"
              "  <rule id=\"command\"><one-of><item>open<tag>out.action=\"open\";</tag></item><item>close"
              "<tag>out.action=\"close\";</tag></item></one-of>\n"
              "    <item repeat=\"0-1\">the</item> <ruleref uri=\"parts/things.grxml#thing\"/></rule>\n</grammar>\n");
    // The folder must exist before the next write, which does not create it.
    mkdir((dir / "parts").c_str(), 0700);
    // Ends the path of "open the door": "open" has set action, the optional "the" sets nothing,
    // and "door" sets thing here. The last tag assigns meta.current().text and not a quoted
    // string, and the expected meanings hold no entry for it.
    write("parts/things.grxml",
          "<grammar root=\"thing\"><rule id=\"thing\"><one-of><item>door<tag>out.thing='door'</tag></item>"
          "<item>window</item></one-of><tag>out.said = meta.current().text;</tag></rule>\n</grammar>\n");
    const char* error = nullptr;
    // Results carry confidences from 0 to 3, so a minimum of 3 lets all of them through and the
    // test depends on the grammar alone.
    CommandRecognizer* first = CreateGrammarFileRecognizer(6, lights.c_str(), 3, &error);
    ASSERT_TRUE(first) << (error ? error : "");
    CommandRecognizer* r = CreateGrammarFileRecognizer(5, doors.c_str(), 3, &error);
    ASSERT_TRUE(r) << (error ? error : "");
    first->Start();
    r->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.phrases.empty(); }, 30)) << "nothing heard";
    EXPECT_EQ(g_Heard.phrases[0], std::make_pair(5, std::string("open the door")));
    // The keys come in the order in which their tags were passed, across both files.
    EXPECT_EQ(g_Heard.meanings[0], "action=open;thing=door;");
    EXPECT_TRUE(g_Heard.systemErrors.empty());
    r->Stop();
    first->Stop();
    PostCommandRecognizerDispose(r, -1);
    PostCommandRecognizerDispose(first, -1);
}

// A grammar's outside rules come only from its folder: a link that leads out
// of it refuses the grammar as a step up would.
TEST_F(PocketSphinxRecognitionTest, AGrammarDrawingOnAFileOutsideItsFolderIsRefused)
{
    Hear(Fixture("keyword.wav"));
    TempDir dir, elsewhere;
    std::string outside = elsewhere / "door.grxml";
    FILE* file = std::fopen(outside.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("<grammar root=\"d\"><rule id=\"d\">door</rule></grammar>", file);
    std::fclose(file);
    // The target is a well-formed grammar, so its content gives no reason for the refusal.
    ASSERT_EQ(symlink(outside.c_str(), (dir / "link.grxml").c_str()), 0);
    for (const char* uri : {"link.grxml", "../door.grxml"})
    {
        // The same file is written anew for each reference, and opening it with "wb" empties it
        // first.
        std::string path = dir / "open.grxml";
        file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fprintf(file, "<grammar root=\"o\"><rule id=\"o\">open <ruleref uri=\"%s\"/></rule></grammar>", uri);
        std::fclose(file);
        const char* error = nullptr;
        EXPECT_EQ(CreateGrammarFileRecognizer(5, path.c_str(), 3, &error), nullptr) << uri;
        // Refusal has to come with a message: neither null nor empty.
        EXPECT_TRUE(error && *error) << uri;
    }
}

// The best phrase belongs to a recognizer without a script object, so it is
// not delivered; the decoder's next best phrase, an alternate of the result,
// goes to the grammar that says it.
TEST_F(PocketSphinxRecognitionTest, AnAlternatePhraseReachesTheGrammarThatSaysIt)
{
    Hear(Fixture("keyword.wav"));
    TempDir dir;
    std::string path = dir / "short.grxml";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("<grammar root=\"s\"><rule id=\"s\">open <one-of><item>door<tag>out.thing=\"door\";</tag></item>"
               "<item>window</item></one-of></rule></grammar>",
               file);
    std::fclose(file);
    // Handle -1 stands for no script object. This recognizer takes part in the recognition, but
    // its phrase is not reported.
    CommandRecognizer* unseen = Keywords(-1, {u"open the door"}, 3);
    const char* error = nullptr;
    CommandRecognizer* grammar = CreateGrammarFileRecognizer(5, path.c_str(), 3, &error);
    ASSERT_TRUE(unseen && grammar) << (error ? error : "");
    unseen->Start();
    grammar->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.phrases.empty(); }, 30)) << "nothing heard";
    // The short grammar has no "the", so it cannot match the best phrase "open the door" and can
    // only have been served by an alternate.
    EXPECT_EQ(g_Heard.phrases[0], std::make_pair(5, std::string("open door")));
    EXPECT_EQ(g_Heard.meanings[0], "thing=door;");
    EXPECT_TRUE(g_Heard.systemErrors.empty());
    unseen->Stop();
    grammar->Stop();
    PostCommandRecognizerDispose(unseen, -1);
    PostCommandRecognizerDispose(grammar, -1);
}

TEST_F(PocketSphinxRecognitionTest, DictationHearsASentenceThenEndsAfterTheEndSilence)
{
    Hear(Fixture("dictation.wav"));
    const char* error = nullptr;
    // The minimum of 3 accepts every confidence, so the sentence is not lost to the filter.
    FreeSpeechRecognizer* d = FreeSpeechRecognizer::Create(9, 3, 0, &error);
    ASSERT_TRUE(d) << (error ? error : "");
    // The dictation should end one second after the speech does, well within the 60 seconds
    // allowed below.
    d->SetEndSilenceTimeout(1.0f);
    EXPECT_FLOAT_EQ(d->GetEndSilenceTimeout(), 1.0f);
    d->Start();
    // Waits for the completion and not for the first result, so a second, unwanted result would be
    // counted too.
    ASSERT_TRUE(Pump([] { return !g_Heard.causes.empty(); }, 60)) << "the dictation did not end";
    ASSERT_EQ(g_Heard.results.size(), 1u);
    const std::string& text = g_Heard.results[0].first;
    EXPECT_EQ(text, "the president said");
    EXPECT_GE(g_Heard.results[0].second, 0);
    EXPECT_LE(g_Heard.results[0].second, 3);
    // Partial texts must have come before the final one, but their number and wording depend on
    // the decoder and are left open.
    EXPECT_FALSE(g_Heard.hypotheses.empty());
    // Time-out exceeded: the recognizer stops and scripts hear cause 3.
    EXPECT_EQ(g_Heard.causes, std::vector<int32_t>{3});
    EXPECT_EQ(d->GetStatus(), 0);
    EXPECT_TRUE(g_Heard.dictationErrors.empty());
    PostFreeSpeechDispose(d, -1);
}

TEST_F(PocketSphinxRecognitionTest, DictationThatHearsNothingEndsAfterTheInitialSilence)
{
    TempDir dir;
    std::string path = dir / "quiet.wav";
    // A WAV header of 16 kHz mono 16-bit PCM with no samples: silence from the start.
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0,
                                      2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    // The file has to be complete before Hear names it as the recording.
    std::fwrite(header, 1, sizeof(header), file);
    std::fclose(file);
    Hear(path);
    const char* error = nullptr;
    FreeSpeechRecognizer* d = FreeSpeechRecognizer::Create(9, 3, 0, &error);
    ASSERT_TRUE(d) << (error ? error : "");
    d->SetInitialSilenceTimeout(0.5f);
    d->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.causes.empty(); }, 30)) << "the dictation did not end";
    // The same cause as for the end silence. The empty results show that this time it was the
    // initial silence that ran out.
    EXPECT_EQ(g_Heard.causes, std::vector<int32_t>{3});
    EXPECT_TRUE(g_Heard.results.empty());
    EXPECT_EQ(d->GetStatus(), 0);
    PostFreeSpeechDispose(d, -1);
}

// A keyword the dictionary cannot spell fails the compilation: the phrase
// system reports a grammar compilation failure (code 3) and says which keyword.
TEST_F(PocketSphinxRecognitionTest, AKeywordWithAnUnknownWordFailsThePhraseSystem)
{
    Hear(Fixture("keyword.wav"));
    CommandRecognizer* r = Keywords(7, {u"open the qxzvw"}, 2);
    // Creation succeeds even with the unknown word; the failure appears only after Start, when the
    // keywords are compiled.
    ASSERT_TRUE(r);
    // Opened before Start so that it catches the message about the keyword.
    LogCapture log;
    r->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.systemErrors.empty(); }, 30));
    EXPECT_EQ(g_Heard.systemErrors, std::vector<int32_t>{3});
    // Status 2 marks a failed system, as opposed to 1 for running and 0 for stopped.
    EXPECT_EQ(GetSpeechCommandSystem()->GetStatus(), 2);
    bool told = false;
    // The quotation marks belong to the search, so the message has to name the whole keyword and
    // not just one of its words.
    for (const auto& record : log.Records())
        told = told || record.message.find("\"open the qxzvw\"") != std::string::npos;
    EXPECT_TRUE(told);
    r->Stop();
    PostCommandRecognizerDispose(r, -1);
}

// Nothing to hear from: the session ends as a missing microphone, which the
// phrase system reports as error code 8 and a dictation as cause 6.
TEST_F(PocketSphinxRecognitionTest, WithoutAnInputSessionsEndAsMicrophoneUnavailable)
{
    Hear("/nonexistent/recording.wav");
    CommandRecognizer* r = Keywords(7, {u"open the door"}, 2);
    ASSERT_TRUE(r);
    r->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.systemErrors.empty(); }, 30));
    EXPECT_EQ(g_Heard.systemErrors, std::vector<int32_t>{8});
    EXPECT_EQ(GetSpeechCommandSystem()->GetStatus(), 2);
    r->Stop();
    PostCommandRecognizerDispose(r, -1);
    // Dictation and phrase recognition exclude each other, so the phrase system is removed and its
    // events are run off before the dictation starts.
    SpeechCommandSystem::DestroyInstance();
    Pump([] { return false; }, 0.1);

    const char* error = nullptr;
    FreeSpeechRecognizer* d = FreeSpeechRecognizer::Create(9, 3, 0, &error);
    ASSERT_TRUE(d) << (error ? error : "");
    d->Start();
    ASSERT_TRUE(Pump([] { return !g_Heard.causes.empty(); }, 30));
    EXPECT_EQ(g_Heard.causes, std::vector<int32_t>{6});
    // A missing input leaves the dictation failed, whereas a time-out leaves it at 0.
    EXPECT_EQ(d->GetStatus(), 2);
    PostFreeSpeechDispose(d, -1);
}

// Disposal stops the session while the decoder's thread is hearing; what that
// thread still completes reaches no script.
TEST_F(PocketSphinxRecognitionTest, DisposingARunningDictationStopsItAndNothingArrivesAfter)
{
    Hear(Fixture("dictation.wav"));
    // Repeats because the moment at which the disposal meets the decoder's thread differs from
    // round to round.
    for (int round = 0; round < 3; ++round)
    {
        const char* error = nullptr;
        FreeSpeechRecognizer* d = FreeSpeechRecognizer::Create(9, 3, 0, &error);
        ASSERT_TRUE(d) << (error ? error : "");
        d->Start();
        // Waits until the dictation runs, so that the disposal meets a live session.
        ASSERT_TRUE(Pump([d] { return d->GetStatus() == 1; }, 30));
        PostFreeSpeechDispose(d, -1);
        Pump([] { return false; }, 0.1);
        // The short pump above lets the posted disposal run. Whatever arrived up to then is thrown
        // away, so only events after the disposal can fail the check.
        g_Heard = Heard{};
        Pump([] { return false; }, 0.3);
        EXPECT_TRUE(g_Heard.results.empty() && g_Heard.causes.empty() && g_Heard.hypotheses.empty());
    }
}

TEST_F(PocketSphinxRecognitionTest, MissingModelsMakeSpeechUnsupported)
{
    // Set before Hear, which resets the support answer, so that the answer is worked out with the
    // missing folder.
    SetSpeechModelFolder("/nonexistent/models");
    Hear(Fixture("keyword.wav"));
    EXPECT_FALSE(IsSpeechRecognitionSupported());
    // The folder setting outlasts the test, so it is put back for the tests that run after this
    // one.
    SetSpeechModelFolder("/usr/share/pocketsphinx/model/en-us");
}

} // namespace
