#pragma once

#include "core/threads/EventQueue.h"
#include "platform/speech/AsyncCommandChain.h"
#include "platform/speech/SpeechObjects.h"

#include <atomic>
#include <cstdint>

constexpr EventTypeId kDictationResultEvent{0xE707B94A, 0xBBC1C377, 0x59E9A1ED, 0xBA7B3A80};
constexpr EventTypeId kDictationSessionCompletedEvent{0x20656A41, 0x398A87DE, 0xF8AD71BF, 0x9C17579F};
constexpr EventTypeId kDictationHypothesisEvent{0x6276B442, 0x71325B30, 0x6FBAC6A7, 0x976AB25C};
constexpr EventTypeId kDictationCompileCompletedEvent{0x07A3E047, 0xF2604B5C, 0x968B22D8, 0x87D95E05};
constexpr EventTypeId kDictationActionCompletedEvent{0x57AA7045, 0x83E9879B, 0x6CA07536, 0x9A4757C2};
constexpr EventTypeId kDictationErrorEvent{0xDA1C1247, 0xB25E4F21, 0xBE777E5A, 0x8CD766AA};
constexpr EventTypeId kDictationDisposeEvent{0xD0FF44D7, 0xE7A634EB, 0x8EAD812E, 0xB5B79C0A};

// The cause a script sees when a dictation ends with a recognition status.
int32_t DictationCauseForStatus(int32_t recognitionStatus);

// Free speech to text for one script object. It owns its own platform
// recognizer and session; events from the platform are handled on the main
// thread when the event queue is dispatched.
class FreeSpeechRecognizer
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(90);

    // Null with errorText set when the recognizer cannot be made.
    static FreeSpeechRecognizer* Create(int32_t scriptHandle, int32_t minimumConfidence, int32_t scenario,
                                        const char** errorText);

    uint32_t AddRef();
    uint32_t Release();

    void Start();
    void Stop();
    int32_t GetStatus() const { return m_Status; }

    // Registers the recognizer with the phrase system (once) and applies the
    // time-outs set so far to its platform recognizer.
    void Prepare();

    float GetEndSilenceTimeout();
    void SetEndSilenceTimeout(float seconds);
    float GetInitialSilenceTimeout();
    void SetInitialSilenceTimeout(float seconds);

    // Platform threads: lets a drain finish.
    void MarkChainDone() { m_Chain.SetDone(); }
    // Logs a failing status and posts it as an error event; false when status failed.
    bool CheckSpeechStatus(HResult status, const char* what);
    void ReportSpeechError(const char* what);

    // The event handlers.
    void OnCompileCompleted(bool completed);
    void OnActionCompleted(int32_t asyncStatus);
    void OnSessionCompleted(int32_t recognitionStatus);
    void OnResult(PlatformString text, int32_t confidence);
    void OnHypothesis(PlatformString text);
    void OnError(const char* message, int32_t status);
    void Dispose();

    // The chain's operations.
    static void BeginCompile(void* recognizer, uintptr_t);
    static void BeginStart(void* recognizer, uintptr_t);
    static void BeginStop(void* recognizer, uintptr_t);

private:
    class Handler;
    class Listener;

    FreeSpeechRecognizer();
    ~FreeSpeechRecognizer();
    const char* Construct(int32_t scriptHandle, int32_t minimumConfidence, int32_t scenario);
    void RegisterListeners(bool add);
    void PostError(char* message, int32_t status, int line);

    std::atomic<int32_t> m_References{1};
    SpeechRecognizerObject* m_Recognizer = nullptr;
    Handler* m_Handler = nullptr;
    AsyncCommandChain m_Chain;
    int32_t m_MinimumConfidence = 0;
    int32_t m_ScriptHandle = -1;
    int32_t m_Status = 0;
    // The time-outs scripts set, in platform units; -1 until set.
    int64_t m_EndSilenceUnits = -1;
    int64_t m_InitialSilenceUnits = -1;
    int64_t m_SessionToken = 0;
    Listener* m_Listeners[6] = {};
    bool m_ListenersRegistered = false;
};

// The script's dispose: the recognizer goes when the event queue is dispatched.
void PostFreeSpeechDispose(FreeSpeechRecognizer* recognizer, int32_t scriptHandle);
