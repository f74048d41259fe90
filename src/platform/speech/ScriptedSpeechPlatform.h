#pragma once

#include "platform/speech/PlatformRuntime.h"
#include "platform/speech/SpeechObjects.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A speech runtime for tests: a recognizer that records what it is asked to
// do and completes every asynchronous operation on a worker thread of its
// own, as the real runtime completes them on its threads.
class ScriptedSpeechPlatform : public SpeechPlatform
{
public:
    class Constraint;
    class Result;
    class Recognizer;

    ScriptedSpeechPlatform();
    ~ScriptedSpeechPlatform() override;

    bool LoadCoreLibrary(WinRtEntryPoints& entries) override;
    bool LoadSecondLibrary(WinRtEntryPoints&) override { return true; }
    bool LoadStringLibrary(WinRtEntryPoints& entries) override;

    // Installs this platform and loads its entry points; Uninstall restores none.
    void Install();
    void Uninstall();

    // Blocks until the worker has run everything queued so far.
    void WaitIdle();
    // Runs on the worker after everything queued so far.
    void Later(std::function<void()> task);

    // What the recognizers were asked, in order ("compile 2", "start", "pause", "resume", "stop").
    std::vector<std::string> TakeCalls();
    void Record(std::string call);

    // Outcomes of the next operations.
    std::atomic<int32_t> compileStatus{0};
    std::atomic<int32_t> actionCode{1};
    std::atomic<bool> failResume{false};

    Recognizer* GetRecognizer() const { return m_Recognizer; }
    void SetRecognizer(Recognizer* recognizer) { m_Recognizer = recognizer; }

private:
    void Run();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
    bool m_Busy = false;
    bool m_Quit = false;
    std::vector<std::string> m_Calls;
    Recognizer* m_Recognizer = nullptr;
    std::thread m_Worker;
};

class ScriptedSpeechPlatform::Constraint : public SpeechConstraint
{
public:
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override;
    HResult SetEnabled(bool enabled) override
    {
        this->enabled = enabled;
        return failEnable ? kE_FAIL : kS_OK;
    }
    bool enabled = true;
    bool failEnable = false;

private:
    std::atomic<uint32_t> m_References{1};
};

// A result or an alternate; its text is UTF-16 made from the given ASCII.
class ScriptedSpeechPlatform::Result : public SpeechResult
{
public:
    Result(Constraint* constraint, int32_t confidence, const char* text);
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override;
    HResult GetConstraint(SpeechConstraint** constraint) override;
    HResult GetConfidence(int32_t* confidence) override;
    HResult GetText(PlatformString* text) override;
    HResult GetSemantics(SpeechSemantics** semantics) override;
    HResult GetPhraseStart(int64_t* dateTime) override;
    HResult GetPhraseDuration(int64_t* timeSpan) override;
    HResult GetAlternates(uint32_t maximum, SpeechResult** alternates, uint32_t* count) override;

    // Referenced by the result.
    void AddAlternate(Result* alternate);
    // Semantic properties, in order: each key with its values. None by default.
    using Meanings = std::vector<std::pair<std::string, std::vector<std::string>>>;
    void SetSemantics(Meanings meanings) { m_Meanings = std::move(meanings); }

private:
    class Semantics;
    ~Result() override;
    Meanings m_Meanings;
    Constraint* m_Constraint;
    int32_t m_Confidence;
    std::vector<uint16_t> m_Text;
    std::vector<Result*> m_Alternates;
    std::atomic<uint32_t> m_References{1};
};

class ScriptedSpeechPlatform::Recognizer : public SpeechRecognizerObject
{
public:
    explicit Recognizer(ScriptedSpeechPlatform* platform) : m_Platform(platform) {}
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override;
    HResult ClearConstraints() override;
    HResult AppendConstraint(SpeechConstraint* constraint) override;
    HResult CompileConstraints(SpeechSessionHandler* handler) override;
    HResult StartSession(SpeechSessionHandler* handler) override;
    HResult StopSession(SpeechSessionHandler* handler) override;
    HResult PauseSession(SpeechSessionHandler* handler) override;
    HResult ResumeSession() override;
    HResult AddSessionHandler(SpeechSessionHandler* handler, int64_t* token) override;
    HResult RemoveSessionHandler(int64_t token) override;
    HResult GetEndSilenceTimeout(int64_t* units) override;
    HResult SetEndSilenceTimeout(int64_t units) override;
    HResult GetInitialSilenceTimeout(int64_t* units) override;
    HResult SetInitialSilenceTimeout(int64_t units) override;

    // Session events from the worker thread.
    void Recognize(Result* result);
    void EndSession(int32_t recognitionStatus);
    void Hypothesize(const char* text);
    // The installed session handler, referenced for the caller (null when none).
    SpeechSessionHandler* TakeSessionHandler();
    // The constraints last appended, in order (main thread).
    const std::vector<SpeechConstraint*>& GetConstraints() const { return m_Constraints; }

private:
    ~Recognizer() override;
    HResult Action(const char* name, SpeechSessionHandler* handler);

    ScriptedSpeechPlatform* m_Platform;
    std::vector<SpeechConstraint*> m_Constraints;
    SpeechSessionHandler* m_Session = nullptr;
    std::atomic<uint32_t> m_References{1};

public:
    int64_t endSilence = 0;
    int64_t initialSilence = 0;
};
