#pragma once

#include "core/threads/EventQueue.h"
#include "platform/speech/AsyncCommandChain.h"
#include "platform/speech/SpeechObjects.h"

#include <atomic>
#include <cstdint>

// What the script side supplies; any entry may be null while it is not wired.
// The speech bindings fill the exception and handle entries; the recogniser
// events stay empty: the managed recognisers have no event methods yet, nor the
// core class table entries that would name them.
// Script objects are known by their strong handles (-1 for none).
struct SpeechScriptCallbacks
{
    void (*phraseRecognized)(int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence,
                             void* meanings, int64_t phraseStart, int64_t phraseDuration) = nullptr;
    void* (*buildSemanticMeanings)(const PlatformString* keys, const PlatformString* values,
                                   const int32_t* valueCounts, uint32_t keyCount) = nullptr;
    void (*phraseSystemError)(int32_t code) = nullptr;
    void (*statusChanged)(int32_t status) = nullptr;
    void (*raiseException)(const char* text) = nullptr;
    void (*freeHandle)(int32_t handle) = nullptr;
    // Dictation, on the recognizer's script object.
    void (*dictationCompleted)(int32_t handle, int32_t cause) = nullptr;
    void (*dictationError)(int32_t handle, const char* message, int32_t status) = nullptr;
    void (*dictationHypothesis)(int32_t handle, const uint16_t* text, uint32_t length) = nullptr;
    void (*dictationResult)(int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence) = nullptr;
};
void SetSpeechScriptCallbacks(const SpeechScriptCallbacks& callbacks);
const SpeechScriptCallbacks& GetSpeechScriptCallbacks();

extern const char kSpeechNotSupportedText[];
extern const char kSpeechDictationRunningText[];

class FreeSpeechRecognizer;

// Computed once: the recognizer class can be activated.
bool IsSpeechRecognitionSupported();
// Forgets the answer (after the platform changed).
void ResetSpeechRecognitionSupport();

constexpr EventTypeId kSpeechActionCompletedEvent{0xD0D3452D, 0x8F2BBCF6, 0x69CAA8D2, 0xAB519065};
constexpr EventTypeId kSpeechCompileCompletedEvent{0x7C9744B2, 0x40AEBEDC, 0x4303D476, 0xB42AB823};
constexpr EventTypeId kSpeechSessionCompletedEvent{0x407D4411, 0x8AAA6C6C, 0xAC53A8B8, 0x94818557};
constexpr EventTypeId kSpeechResultGeneratedEvent{0x0C084AF5, 0x0A6EB180, 0x7B84F919, 0xAEA4DC84};
constexpr EventTypeId kSpeechRecognizerDisposeEvent{0x91C74ED2, 0xD4D0D9DB, 0x15991CB4, 0x9438FFCB};

// Adds or removes a recognizer's listeners with the event queue, once each way.
template <typename Listener, unsigned Count>
void SetSpeechListeners(Listener* (&listeners)[Count], bool add, bool& registered)
{
    EventQueue* queue = GetEventQueue();
    if (!queue || add == registered)
        return;
    for (Listener* listener : listeners)
        add ? queue->AddListener(listener) : queue->RemoveListener(listener);
    registered = add;
}

// Maps a recognition status to the error code scripts see.
int32_t SpeechErrorCodeForStatus(int32_t recognitionStatus);

// A keyword recognizer: one constraint of the shared session.
struct CommandRecognizer
{
    SpeechConstraint* constraint;
    int32_t scriptHandle;
    int32_t minimumConfidence; // results with a larger confidence number are not delivered
    uint8_t running;

    void Start();
    void Stop();
    // Answers whether the result reached a script object.
    bool DeliverResult(SpeechResult* result);
    // The listener of the dispose event.
    static void Destroy(CommandRecognizer* recognizer);
};

// Null with errorText set when it cannot be made (not supported, or a failing platform call).
CommandRecognizer* CreateWordListRecognizer(int32_t scriptHandle, const uint16_t* const* words, uint32_t count,
                                            int32_t minimumConfidence, const char** errorText);
// The grammar file at path (UTF-8) opened through the platform; blocks until it is open.
CommandRecognizer* CreateGrammarFileRecognizer(int32_t scriptHandle, const char* path, int32_t minimumConfidence,
                                               const char** errorText);
// The script's dispose: the recognizer goes when the event queue is dispatched.
void PostCommandRecognizerDispose(CommandRecognizer* recognizer, int32_t scriptHandle);

// The one continuous recognition session shared by every keyword recognizer.
class SpeechCommandSystem
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(90);

    int32_t GetStatus() const { return m_Status; }
    uint32_t GetGeneration() const { return m_Generation.load(std::memory_order_acquire); }
    bool IsSessionStarted() const { return !m_SessionNotStarted; }
    int32_t GetActiveCount() const { return m_Active; }
    CommandRecognizer* GetBuiltinRecognizer() const { return m_Builtin; }

    void Start();
    void Shutdown();
    void AddRecognizer(CommandRecognizer* recognizer);
    void RemoveRecognizer(CommandRecognizer* recognizer);
    void OnRecognizerStarted();
    void OnRecognizerStopped();
    void ReportCompletionError(int32_t recognitionStatus);
    void AddFreeSpeechRecognizer(FreeSpeechRecognizer* recognizer);
    void RemoveFreeSpeechRecognizer(FreeSpeechRecognizer* recognizer);
    bool HasFreeSpeechRecognizer(const FreeSpeechRecognizer* recognizer) const;
    bool IsDictationRunning(const FreeSpeechRecognizer* except = nullptr) const;

    void OnActionCompleted(uint32_t generation, int32_t code);
    void OnCompileCompleted(uint32_t generation, int32_t status);
    void OnSessionCompleted(uint32_t generation, int32_t status);
    void OnResultGenerated(uint32_t generation, SpeechResult* result);
    bool DeliverToMatchingRecognizer(SpeechConstraint* constraint, SpeechResult* result);

    // Platform threads: completions of the current generation let a drain finish.
    void MarkChainDone(uint32_t generation);

    // The chain's operations.
    static void CompileConstraints(void* system, uintptr_t);
    static void StartSession(void* system, uintptr_t);
    static void StopSession(void* system, uintptr_t);
    static void PauseSession(void* system, uintptr_t);
    static void ResumeSession(void* system, uintptr_t);

    // Shuts down and frees the singleton (program end and tests).
    static void DestroyInstance();

private:
    friend SpeechCommandSystem* GetSpeechCommandSystem();
    class Listener;
    class SessionHandler;

    SpeechCommandSystem();
    ~SpeechCommandSystem();
    void SetStatus(int32_t status);
    void Fail();
    void Advance() { m_Chain.Advance(true); }
    void EnqueueForListChange();
    void RegisterListeners(bool add);

    int32_t m_Status = 0;
    uint8_t m_SessionNotStarted = 1;
    CommandRecognizer* m_Builtin = nullptr;
    CommandRecognizer** m_Recognizers = nullptr;
    uint32_t m_RecognizerCount = 0;
    uint32_t m_RecognizerCapacity = 0;
    FreeSpeechRecognizer** m_Dictations = nullptr;
    uint32_t m_DictationCount = 0;
    uint32_t m_DictationCapacity = 0;
    uint8_t m_Dirty = 0;
    int32_t m_Active = 0;
    std::atomic<uint32_t> m_Generation{0};
    SpeechRecognizerObject* m_Recognizer = nullptr;
    SessionHandler* m_Handler = nullptr;
    int64_t m_SessionToken = 0;
    Listener* m_Listeners[4] = {};
    bool m_ListenersRegistered = false;
    AsyncCommandChain m_Chain;
};

SpeechCommandSystem* GetSpeechCommandSystem();
