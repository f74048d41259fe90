/*
 * Runs one recognition session shared by keyword and grammar recognizers and hands recognized
 * phrases to the script callbacks. Each recognizer adds a constraint to the system's list, and
 * starting or stopping it changes a count that decides whether the session should run. Session
 * changes go through a chain of asynchronous operations: platform callbacks are posted as events,
 * and the listeners turn these into calls that choose the next operation. A generation number ties
 * events to their session, so late ones are dropped. List changes reach the platform only at
 * status 1, which Start sets and Shutdown returns to 0.
 */
#include "platform/speech/SpeechCommandSystem.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "platform/windows/SystemServices.h"
#include "platform/speech/AsyncOperationWait.h"
#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/PlatformStringVector.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

// The class names are spelled out unit by unit because a uint16_t array cannot be initialised from
// a string literal; the closing 0 ends each one.
const uint16_t kSpeechRecognizerClassName[] = {'S', 'p', 'e', 'e', 'c', 'h', '.', 'R', 'e', 'c', 'o', 'g',
                                               'n', 'i', 'z', 'e', 'r', 0};
const uint16_t kListConstraintClassName[] = {'S', 'p', 'e', 'e', 'c', 'h', '.', 'L', 'i', 's', 't', 'C',
                                             'o', 'n', 's', 't', 'r', 'a', 'i', 'n', 't', 0};
const uint16_t kTopicConstraintClassName[] = {'S', 'p', 'e', 'e', 'c', 'h', '.', 'T', 'o', 'p', 'i', 'c', 'C',
                                              'o', 'n', 's', 't', 'r', 'a', 'i', 'n', 't', 0};
const uint16_t kGrammarConstraintClassName[] = {'S', 'p', 'e', 'e', 'c', 'h', '.', 'G', 'r', 'a', 'm', 'm', 'a',
                                                'r', 'C', 'o', 'n', 's', 't', 'r', 'a', 'i', 'n', 't', 0};
const uint16_t kStorageFileClassName[] = {'S', 't', 'o', 'r', 'a', 'g', 'e', '.', 'F', 'i', 'l', 'e', 0};
const char kSpeechNotSupportedText[] = "Speech recognition is not supported on this machine.";
const char kSpeechDictationRunningText[] = "Phrase recognition cannot start while a dictation recognizer runs.";

namespace {

constexpr MemoryCategory kSpeechCategory = SpeechCommandSystem::kCategory;
// The built-in recognizer's phrase keeps the session listening while no script recognizer runs.
const uint16_t kBuiltinPhrase[] = {'s', 'p', 'e', 'e', 'c', 'h', ' ', 'r', 'e', 'c', 'o', 'g', 'n', 'i', 't',
                                   'i', 'o', 'n', ' ', 'i', 'd', 'l', 'e', 0};
// Size of the array on the stack in OnResultGenerated, and the limit handed to GetAlternates with
// it.
constexpr uint32_t kMaxAlternates = 32;

SpeechScriptCallbacks g_Callbacks;
SpeechCommandSystem* g_System = nullptr;
// -1 means not asked yet; 0 and 1 are the remembered answer.
int g_Supported = -1;
// Shared by both creation functions, so a text returned through errorText holds only until the
// next creation call clears it.
char g_ErrorText[160];

// Pairs with DeleteSpeechRecord, which must free under the same category. The trailing T() zeroes
// a plain struct such as CommandRecognizer.
template <typename T>
T* NewSpeechRecord(int line)
{
    return new (AllocateTagged(sizeof(T), kSpeechCategory, 16, "", line)) T();
}

// The object sits in a tagged block, so its destructor is run by hand before the block is freed.
// Listeners and session handlers are built in place with constructor arguments but also end here.
template <typename T>
void DeleteSpeechRecord(T* record)
{
    record->~T();
    FreeTagged(record, kSpeechCategory);
}

// Plain bytes, so the queue can carry it by size; the listener copies it out with memcpy and needs
// no alignment of the payload.
struct GenerationPayload
{
    uint32_t generation;
    int32_t value;
};

// Carries one reference to the result, taken when the event is posted and given back by the
// listener after handling.
struct ResultPayload
{
    uint32_t generation;
    SpeechResult* result;
};

struct DisposePayload
{
    CommandRecognizer* recognizer;
    int32_t scriptHandle;
};

// Without an event queue the event is dropped.
void Post(const EventTypeId& type, const void* payload, uint32_t size)
{
    if (EventQueue* queue = GetEventQueue())
        queue->Post(type, payload, size);
}

// The cast prints a negative status as its bit pattern: -1 becomes "(status 0xFFFFFFFF)".
void LogStatus(const char* what, HResult status, int line, uint32_t mode)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s (status 0x%08X)", what, static_cast<uint32_t>(status));
    LogMessage(text, 0, "", line, mode);
}

// Does the real disposal when the queue dispatches the event, so a recognizer is not freed in the
// middle of the script call that disposed it.
class DisposeListener : public EventListener
{
public:
    void Handle(EventTypeId, const void* payload) override
    {
        DisposePayload p;
        std::memcpy(&p, payload, sizeof(p));
        CommandRecognizer::Destroy(p.recognizer);
        // A second handle besides the recognizer's own, which Destroy has released already; -1
        // means there is none.
        if (p.scriptHandle != -1 && g_Callbacks.freeHandle)
            g_Callbacks.freeHandle(p.scriptHandle);
    }
    void GetEventType(EventTypeId& type) const override { type = kSpeechRecognizerDisposeEvent; }
};
DisposeListener g_DisposeListener;
// Keeps the one static listener from being added again with each new recognizer.
bool g_DisposeListenerAdded = false;

} // namespace

// Replaces the whole table: an entry left null in the new one is switched off, even if it was set
// before.
void SetSpeechScriptCallbacks(const SpeechScriptCallbacks& callbacks)
{
    g_Callbacks = callbacks;
}

const SpeechScriptCallbacks& GetSpeechScriptCallbacks()
{
    return g_Callbacks;
}

// Finds out by really creating a recognizer object and releasing it at once. A "no" is remembered
// as firmly as a "yes" until ResetSpeechRecognitionSupport.
bool IsSpeechRecognitionSupported()
{
    if (g_Supported < 0)
    {
        PlatformStringRef name(kSpeechRecognizerClassName);
        void* instance = nullptr;
        g_Supported = WinRt::ActivateInstance(name.Get(), &instance) >= 0 && instance;
        if (instance)
            static_cast<SpeechRecognizerObject*>(instance)->Release();
    }
    return g_Supported == 1;
}

void ResetSpeechRecognitionSupport()
{
    g_Supported = -1;
}

// Scripts see a denser numbering: 0 to 4 stay, 7 becomes 6, 9 becomes 7, 10 becomes 8. All others
// give 9, including 5, 6, 8 and the -1 that Fail passes.
int32_t SpeechErrorCodeForStatus(int32_t status)
{
    switch (status)
    {
    case 0: case 1: case 2: case 3: case 4: return status;
    case 7: return 6;
    case 9: return 7;
    case 10: return 8;
    default: return 9;
    }
}

// ---- recognizers ----

namespace {

// Disables the new constraint and makes its recognizer; a failing status
// before or here sets the error text instead.
CommandRecognizer* MakeCommandRecognizer(SpeechConstraint* constraint, HResult status, int32_t scriptHandle,
                                         int32_t minimumConfidence, const char* kind)
{
    // A new constraint starts switched off, so it stays silent in the session until its recognizer
    // is started.
    if (status >= 0)
        status = constraint->SetEnabled(false);
    if (status < 0)
    {
        // The constraint is null when an earlier step failed, and set when only SetEnabled did.
        if (constraint)
            constraint->Release();
        std::snprintf(g_ErrorText, sizeof(g_ErrorText), "The %s recognizer could not be created (0x%08X)", kind,
                      static_cast<uint32_t>(status));
        return nullptr;
    }
    auto* recognizer = NewSpeechRecord<CommandRecognizer>(__LINE__);
    *recognizer = CommandRecognizer{constraint, scriptHandle, minimumConfidence, 0};
    // From here the system's list holds the recognizer; with a session up this also asks for a
    // recompile that includes the new constraint.
    GetSpeechCommandSystem()->AddRecognizer(recognizer);
    if (!g_DisposeListenerAdded)
    {
        // With no queue yet the flag stays false, so the next creation tries again.
        if (EventQueue* queue = GetEventQueue())
        {
            queue->AddListener(&g_DisposeListener);
            g_DisposeListenerAdded = true;
        }
    }
    return recognizer;
}

} // namespace

// Builds the phrase list, asks the list factory for a constraint and leaves the rest to
// MakeCommandRecognizer. On success errorText points to an empty text, not to null.
CommandRecognizer* CreateWordListRecognizer(int32_t scriptHandle, const uint16_t* const* words, uint32_t count,
                                            int32_t minimumConfidence, const char** errorText)
{
    g_ErrorText[0] = 0;
    *errorText = g_ErrorText;
    if (!IsSpeechRecognitionSupported())
    {
        *errorText = kSpeechNotSupportedText;
        return nullptr;
    }
    PlatformStringVector* phrases = PlatformStringVector::FromTexts(words, count);
    if (!phrases)
    {
        std::snprintf(g_ErrorText, sizeof(g_ErrorText), "The keyword list could not be built");
        return nullptr;
    }
    PlatformStringRef className(kListConstraintClassName);
    void* factory = nullptr;
    SpeechConstraint* constraint = nullptr;
    HResult status = WinRt::GetActivationFactory(className.Get(), kListConstraintFactoryId, &factory);
    if (status >= 0)
    {
        status = static_cast<SpeechListConstraintFactory*>(factory)->Create(phrases, &constraint);
        // Released whether or not Create succeeded; the status is carried on and judged in
        // MakeCommandRecognizer.
        static_cast<SpeechListConstraintFactory*>(factory)->Release();
    }
    phrases->Release();
    return MakeCommandRecognizer(constraint, status, scriptHandle, minimumConfidence, "keyword");
}

// Needs two factories: one opens the file, the other turns it into a constraint. Each step runs
// only while status is not negative, so the first failure reaches MakeCommandRecognizer unchanged.
CommandRecognizer* CreateGrammarFileRecognizer(int32_t scriptHandle, const char* path, int32_t minimumConfidence,
                                               const char** errorText)
{
    g_ErrorText[0] = 0;
    *errorText = g_ErrorText;
    if (!IsSpeechRecognitionSupported())
    {
        *errorText = kSpeechNotSupportedText;
        return nullptr;
    }
    PlatformStringRef grammarClass(kGrammarConstraintClassName);
    PlatformStringRef storageClass(kStorageFileClassName);
    void* grammarFactory = nullptr;
    void* storageFactory = nullptr;
    SpeechConstraint* constraint = nullptr;
    HResult status = WinRt::GetActivationFactory(grammarClass.Get(), kGrammarConstraintFactoryId, &grammarFactory);
    if (status >= 0)
        status = WinRt::GetActivationFactory(storageClass.Get(), kStorageFileFactoryId, &storageFactory);
    if (status >= 0)
    {
        // One unit per UTF-8 byte plus the terminator is enough, since no UTF-8 sequence yields
        // more UTF-16 units than it has bytes: a 2-byte letter gives 1 unit, a 4-byte character
        // gives 2.
        uint32_t capacity = static_cast<uint32_t>(std::strlen(path ? path : "")) + 1;
        auto* widePath = static_cast<uint16_t*>(
            AllocateTagged(capacity * sizeof(uint16_t), MemoryCategory::Temporary, 2, "", __LINE__));
        Utf8ToUtf16(path, widePath, capacity);
        PlatformStringRef pathString(widePath);
        SpeechAsyncOperation* opening = nullptr;
        status = static_cast<SpeechStorageFileFactory*>(storageFactory)->GetFileFromPath(pathString.Get(), &opening);
        SpeechObject* file = nullptr;
        if (status >= 0)
        {
            // Blocks the main thread until the file is open.
            status = WaitForAsyncOperation(kSpeechCategory, opening, &file);
            opening->Release();
        }
        if (status >= 0)
        {
            status = static_cast<SpeechGrammarConstraintFactory*>(grammarFactory)->Create(file, &constraint);
            file->Release();
        }
        FreeTagged(widePath, MemoryCategory::Temporary);
    }
    // Either factory may be missing if its activation failed, so each is checked on the common way
    // out.
    if (grammarFactory)
        static_cast<SpeechGrammarConstraintFactory*>(grammarFactory)->Release();
    if (storageFactory)
        static_cast<SpeechStorageFileFactory*>(storageFactory)->Release();
    return MakeCommandRecognizer(constraint, status, scriptHandle, minimumConfidence, "grammar");
}

// Enables the constraint, then tells the system, which starts the session if needed. Enabling
// needs no recompile, because stopped recognizers' constraints are compiled in as well.
void CommandRecognizer::Start()
{
    // A second start must not get through: it would count this recognizer twice in m_Active, and
    // one Stop could not bring the count back.
    if (running)
    {
        LogMessage("The phrase recognizer is running already", 0, "", 287, 512);
        return;
    }
    HResult status = constraint->SetEnabled(true);
    if (status < 0)
    {
        LogStatus("The phrase recognizer could not be started", status, 294, 1);
        return;
    }
    // Set only after the platform agreed, so a failed start leaves both the flag and the active
    // count as they were.
    running = 1;
    GetSpeechCommandSystem()->OnRecognizerStarted();
}

// The mirror of Start. If the platform refuses, the recognizer stays marked as running and
// counted.
void CommandRecognizer::Stop()
{
    if (!running)
    {
        LogMessage("The phrase recognizer is not running", 0, "", 306, 512);
        return;
    }
    HResult status = constraint->SetEnabled(false);
    if (status < 0)
    {
        LogStatus("The phrase recognizer could not be stopped", status, 313, 1);
        return;
    }
    running = 0;
    GetSpeechCommandSystem()->OnRecognizerStopped();
}

// Until the event is dispatched the recognizer stays in the list and can still receive results, so
// the pointer must stay valid and must not be posted twice.
void PostCommandRecognizerDispose(CommandRecognizer* recognizer, int32_t scriptHandle)
{
    DisposePayload payload{recognizer, scriptHandle};
    Post(kSpeechRecognizerDisposeEvent, &payload, sizeof(payload));
}

// Accepts null. The recognizer leaves the active count first, then the list, and only then is its
// constraint released, so result matching never compares against a constraint that is gone.
void CommandRecognizer::Destroy(CommandRecognizer* recognizer)
{
    if (!recognizer)
        return;
    SpeechCommandSystem* system = GetSpeechCommandSystem();
    if (recognizer->running)
    {
        // Only the flag and the count change here; the constraint is not disabled, since removal
        // from the list asks for a recompile without it.
        recognizer->running = 0;
        system->OnRecognizerStopped();
    }
    system->RemoveRecognizer(recognizer);
    if (recognizer->scriptHandle != -1 && g_Callbacks.freeHandle)
        g_Callbacks.freeHandle(recognizer->scriptHandle);
    recognizer->constraint->Release();
    DeleteSpeechRecord(recognizer);
}

namespace {

// Collects keys and values into flat arrays for the script callback. The result is null when there
// are no keys, a read failed or no callback is set.
void* BuildSemanticValues(SpeechSemantics* semantics)
{
    uint32_t keys = semantics ? semantics->GetKeyCount() : 0;
    if (keys == 0)
        return nullptr;
    uint32_t totalValues = 0;
    for (uint32_t i = 0; i < keys; ++i)
        totalValues += semantics->GetValueCount(i);
    // One block holds all keys, then all values, then the counts. Two keys with 1 and 3 values
    // take 6 strings and 2 counts: the second key's values are valueTexts[1] to [3] and counts is
    // {1, 3}. Strings come first so that the smaller integers behind them stay aligned.
    auto* keyTexts = static_cast<PlatformString*>(
        AllocateTagged((keys + totalValues) * sizeof(PlatformString) + keys * sizeof(int32_t), kSpeechCategory, 16,
                       "", __LINE__));
    PlatformString* valueTexts = keyTexts + keys;
    auto* counts = reinterpret_cast<int32_t*>(valueTexts + totalValues);
    // These count what was really obtained, so after a failure halfway only filled entries are
    // deleted.
    uint32_t takenKeys = 0;
    uint32_t takenValues = 0;
    bool ok = true;
    for (uint32_t i = 0; i < keys && ok; ++i)
    {
        uint32_t got = 0;
        ok = semantics->GetKey(i, &keyTexts[i]) >= 0;
        if (!ok)
            break;
        // Counted before its values are read, so the key's string is deleted even if GetValues
        // fails.
        ++takenKeys;
        // Passes the room left in the value array: with 4 in total and 1 taken, the second key may
        // fill at most 3.
        ok = semantics->GetValues(i, totalValues - takenValues, valueTexts + takenValues, &got) >= 0;
        counts[i] = static_cast<int32_t>(got);
        takenValues += got;
    }
    void* meanings = nullptr;
    if (ok && g_Callbacks.buildSemanticMeanings)
        meanings = g_Callbacks.buildSemanticMeanings(keyTexts, valueTexts, counts, keys);
    // The strings die right after the callback, which must copy what it wants to keep.
    for (uint32_t i = 0; i < takenKeys; ++i)
        WinRt::DeleteString(keyTexts[i]);
    for (uint32_t i = 0; i < takenValues; ++i)
        WinRt::DeleteString(valueTexts[i]);
    FreeTagged(keyTexts, kSpeechCategory);
    return meanings;
}

} // namespace

// A false answer makes OnResultGenerated go on to the alternates. That covers a failed read, too
// large a confidence number and a recognizer without a script object, such as the built-in one.
bool CommandRecognizer::DeliverResult(SpeechResult* result)
{
    int32_t confidence = 0;
    HResult status = result->GetConfidence(&confidence);
    if (status < 0)
    {
        LogStatus("The confidence of a phrase could not be read", status, 443, 1);
        return false;
    }
    // The limit itself passes: with a minimum of 1, results of 0 and 1 are delivered and 2 is not.
    if (confidence > minimumConfidence)
        return false;
    PlatformString text = nullptr;
    SpeechSemantics* semantics = nullptr;
    int64_t start = 0;
    int64_t duration = 0;
    if ((status = result->GetText(&text)) < 0)
        return LogStatus("The text of a phrase could not be read", status, 453, 1), false;
    // The text is owned from here on, so the later reads are chained with else-if instead of
    // returning early, and every path reaches the releases below.
    bool delivered = false;
    if ((status = result->GetSemantics(&semantics)) < 0)
        LogStatus("The meaning of a phrase could not be read", status, 460, 1);
    else if ((status = result->GetPhraseStart(&start)) < 0)
        LogStatus("The start time of a phrase could not be read", status, 475, 1);
    else if ((status = result->GetPhraseDuration(&duration)) < 0)
        LogStatus("The duration of a phrase could not be read", status, 482, 1);
    else if (scriptHandle != -1)
    {
        uint32_t length = 0;
        const uint16_t* buffer = WinRt::GetStringBuffer(text, &length);
        void* meanings = BuildSemanticValues(semantics);
        if (g_Callbacks.phraseRecognized)
            g_Callbacks.phraseRecognized(scriptHandle, buffer, length, confidence, meanings, start, duration);
        // Counts as delivered even when no phraseRecognized callback is set, so no alternate is
        // tried.
        delivered = true;
    }
    if (semantics)
        semantics->Release();
    WinRt::DeleteString(text);
    return delivered;
}

// ---- the session ----

// Receives the platform's session callbacks and posts them as events.
class SpeechCommandSystem::SessionHandler : public SpeechSessionHandler
{
public:
    SessionHandler(SpeechCommandSystem* system, uint32_t generation) : m_System(system), m_Generation(generation) {}

    uint32_t AddRef() override { return m_References.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        // Release may run on a platform thread; the acquire-release order makes all earlier use of
        // the handler visible to the thread that deletes it.
        uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (!left)
            DeleteSpeechRecord(this);
        return left;
    }
    // The system lets go of its handler before it goes; completions the
    // platform still delivers afterwards are dropped.
    void Detach()
    {
        // Waits for a callback that is inside the lock; any that comes later finds no system and
        // returns.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_System = nullptr;
    }
    // Action and compile completions end the chain's current operation. A session completion does
    // not, hence its false.
    void OnActionCompleted(int32_t code) override { Forward(kSpeechActionCompletedEvent, code, true); }
    void OnCompileCompleted(int32_t status) override { Forward(kSpeechCompileCompletedEvent, status, true); }
    void OnSessionCompleted(int32_t status) override { Forward(kSpeechSessionCompletedEvent, status, false); }
    void OnResultGenerated(SpeechResult* result) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_System)
            return;
        // Keeps the result alive until the event is dispatched; the listener gives this reference
        // back.
        result->AddRef();
        ResultPayload payload{m_Generation, result};
        Post(kSpeechResultGeneratedEvent, &payload, sizeof(payload));
    }
    void OnHypothesisGenerated(PlatformString) override {}

private:
    void Forward(const EventTypeId& type, int32_t value, bool completesOperation)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_System)
            return;
        // Done here and not on dispatch: Shutdown waits for the chain after removing the
        // listeners, when no event would tell it.
        if (completesOperation)
            m_System->MarkChainDone(m_Generation);
        GenerationPayload payload{m_Generation, value};
        Post(type, &payload, sizeof(payload));
    }

    // Guards m_System, which callbacks read while the system may be detaching.
    std::mutex m_Lock;
    SpeechCommandSystem* m_System;
    uint32_t m_Generation;
    // The first reference belongs to the system, which gives it up in Shutdown or when Start
    // replaces the handler.
    std::atomic<uint32_t> m_References{1};
};

// One class serves four event types, one instance each. Results have their own payload and are
// handled first; the other three share GenerationPayload.
class SpeechCommandSystem::Listener : public EventListener
{
public:
    Listener(SpeechCommandSystem* system, const EventTypeId& type) : m_System(system), m_Type(type) {}
    void GetEventType(EventTypeId& type) const override { type = m_Type; }
    void Handle(EventTypeId type, const void* payload) override
    {
        if (type == kSpeechResultGeneratedEvent)
        {
            ResultPayload p;
            std::memcpy(&p, payload, sizeof(p));
            m_System->OnResultGenerated(p.generation, p.result);
            // Released even when the system ignored the result as belonging to an older session.
            p.result->Release();
            return;
        }
        GenerationPayload p;
        std::memcpy(&p, payload, sizeof(p));
        if (type == kSpeechActionCompletedEvent)
            m_System->OnActionCompleted(p.generation, p.value);
        else if (type == kSpeechCompileCompletedEvent)
            m_System->OnCompileCompleted(p.generation, p.value);
        else
            m_System->OnSessionCompleted(p.generation, p.value);
    }

private:
    SpeechCommandSystem* m_System;
    EventTypeId m_Type;
};

// Created on first use and without a lock.
SpeechCommandSystem* GetSpeechCommandSystem()
{
    if (!g_System)
        g_System = new (AllocateTagged(sizeof(SpeechCommandSystem), kSpeechCategory, 16, "", 157)) SpeechCommandSystem();
    return g_System;
}

// Script recognizers are not destroyed, only the list that points to them.
void SpeechCommandSystem::DestroyInstance()
{
    if (!g_System)
        return;
    // g_System must still be set here: Shutdown destroys the built-in recognizer, which calls
    // GetSpeechCommandSystem and would otherwise create a second system.
    g_System->Shutdown();
    g_System->~SpeechCommandSystem();
    FreeTagged(g_System, kSpeechCategory);
    g_System = nullptr;
    if (g_DisposeListenerAdded)
    {
        if (EventQueue* queue = GetEventQueue())
            queue->RemoveListener(&g_DisposeListener);
        // Lets the next recognizer add the listener again.
        g_DisposeListenerAdded = false;
    }
}

// The chain gets this object as the owner it passes to the static operations. The listeners are
// only built here; Start registers them.
SpeechCommandSystem::SpeechCommandSystem() : m_Chain(this)
{
    const EventTypeId types[4] = {kSpeechActionCompletedEvent, kSpeechCompileCompletedEvent,
                                  kSpeechSessionCompletedEvent, kSpeechResultGeneratedEvent};
    for (int i = 0; i < 4; ++i)
    {
        void* block = AllocateTagged(sizeof(Listener), kSpeechCategory, 16, "", __LINE__);
        m_Listeners[i] = new (block) Listener(this, types[i]);
    }
}

// Relies on DestroyInstance having called Shutdown, which takes the listeners off the queue before
// they are deleted.
SpeechCommandSystem::~SpeechCommandSystem()
{
    for (Listener*& listener : m_Listeners)
    {
        DeleteSpeechRecord(listener);
        listener = nullptr;
    }
    if (m_Recognizers)
        FreeTagged(m_Recognizers, kSpeechCategory);
    if (m_Dictations)
        FreeTagged(m_Dictations, kSpeechCategory);
}

void SpeechCommandSystem::AddFreeSpeechRecognizer(FreeSpeechRecognizer* recognizer)
{
    if (m_DictationCount == m_DictationCapacity)
    {
        // Capacity grows 4, 8, 16 and so on.
        uint32_t capacity = m_DictationCapacity ? m_DictationCapacity * 2 : 4;
        m_Dictations = static_cast<FreeSpeechRecognizer**>(ReallocateTagged(
            m_Dictations, capacity * sizeof(FreeSpeechRecognizer*), 16, kSpeechCategory, 0, "", __LINE__));
        m_DictationCapacity = capacity;
    }
    m_Dictations[m_DictationCount++] = recognizer;
}

void SpeechCommandSystem::RemoveFreeSpeechRecognizer(FreeSpeechRecognizer* recognizer)
{
    for (uint32_t i = 0; i < m_DictationCount; ++i)
        if (m_Dictations[i] == recognizer)
        {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            m_Dictations[i] = m_Dictations[--m_DictationCount];
            return;
        }
}

// Compares addresses only and never reads the recognizer.
bool SpeechCommandSystem::HasFreeSpeechRecognizer(const FreeSpeechRecognizer* recognizer) const
{
    for (uint32_t i = 0; i < m_DictationCount; ++i)
        if (m_Dictations[i] == recognizer)
            return true;
    return false;
}

// Status 1 means running; except lets a dictation recognizer leave itself out of the question.
bool SpeechCommandSystem::IsDictationRunning(const FreeSpeechRecognizer* except) const
{
    for (uint32_t i = 0; i < m_DictationCount; ++i)
        if (m_Dictations[i] != except && m_Dictations[i]->GetStatus() == 1)
            return true;
    return false;
}

void SpeechCommandSystem::RegisterListeners(bool add)
{
    SetSpeechListeners(m_Listeners, add, m_ListenersRegistered);
}

// Called on platform threads. A completion from an older session must not end an operation of the
// current one.
void SpeechCommandSystem::MarkChainDone(uint32_t generation)
{
    if (generation == GetGeneration())
        m_Chain.SetDone();
}

// 0 is stopped, 1 running, 2 failed. The callback is told even if the value did not change.
void SpeechCommandSystem::SetStatus(int32_t status)
{
    m_Status = status;
    if (g_Callbacks.statusChanged)
        g_Callbacks.statusChanged(status);
}

// The error goes out before the status changes. Nothing is torn down here; the next Start does
// that when it finds status 2.
void SpeechCommandSystem::ReportCompletionError(int32_t recognitionStatus)
{
    if (g_Callbacks.phraseSystemError)
        g_Callbacks.phraseSystemError(SpeechErrorCodeForStatus(recognitionStatus));
    SetStatus(2);
}

// Every failure that is not a recognition status is reported as code 9.
void SpeechCommandSystem::Fail()
{
    ReportCompletionError(-1);
}

// Without a running system nothing is queued, as Start compiles the whole list anyway.
void SpeechCommandSystem::EnqueueForListChange()
{
    if (m_Status != 1)
        return;
    // Set even when the chain is busy: the completion of the current operation sees it and queues
    // the recompile.
    m_Dirty = 1;
    if (!m_Chain.IsIdle())
        return;
    // A session that is up must be paused before its constraints change; otherwise the compile can
    // come at once.
    if (m_Active == 0 || m_SessionNotStarted)
        m_Chain.Enqueue(&CompileConstraints);
    else
        m_Chain.Enqueue(&PauseSession);
}

void SpeechCommandSystem::AddRecognizer(CommandRecognizer* recognizer)
{
    if (m_RecognizerCount == m_RecognizerCapacity)
    {
        uint32_t capacity = m_RecognizerCapacity ? m_RecognizerCapacity * 2 : 4;
        m_Recognizers = static_cast<CommandRecognizer**>(ReallocateTagged(
            m_Recognizers, capacity * sizeof(CommandRecognizer*), 16, kSpeechCategory, 0, "", __LINE__));
        m_RecognizerCapacity = capacity;
    }
    m_Recognizers[m_RecognizerCount++] = recognizer;
    EnqueueForListChange();
}

void SpeechCommandSystem::RemoveRecognizer(CommandRecognizer* recognizer)
{
    // Keeps Shutdown from destroying the built-in recognizer a second time.
    if (recognizer == m_Builtin)
        m_Builtin = nullptr;
    for (uint32_t i = 0; i < m_RecognizerCount; ++i)
        if (m_Recognizers[i] == recognizer)
        {
            m_Recognizers[i] = m_Recognizers[--m_RecognizerCount];
            EnqueueForListChange();
            return;
        }
}

// The first recognizer brings the system up before it is counted. Start counts the built-in one,
// so the first script recognizer makes m_Active 2, and the session itself starts when the compile
// completes.
void SpeechCommandSystem::OnRecognizerStarted()
{
    if (m_Status == 0)
        Start();
    ++m_Active;
    // Only the step from 0 to 1 matters, and only with an idle chain; a busy one reads m_Active
    // when its operation completes.
    if (m_Status == 1 && m_Chain.IsIdle() && m_Active == 1)
        m_Chain.Enqueue(m_SessionNotStarted ? &StartSession : &ResumeSession);
}

// While the built-in recognizer runs the count stays above 0, so stopping the last script
// recognizer takes it from 2 to 1 and the session goes on.
void SpeechCommandSystem::OnRecognizerStopped()
{
    --m_Active;
    if (m_Status == 1 && m_Chain.IsIdle() && m_Active == 0 && !m_SessionNotStarted)
        m_Chain.Enqueue(&StopSession);
}

// Brings up a new session object, handler and built-in recognizer. Does nothing at status 1;
// unsupported speech or a running dictation raises a script exception and leaves the status alone.
void SpeechCommandSystem::Start()
{
    if (m_Status == 1)
        return;
    if (!IsSpeechRecognitionSupported())
    {
        if (g_Callbacks.raiseException)
            g_Callbacks.raiseException(kSpeechNotSupportedText);
        return;
    }
    if (IsDictationRunning())
    {
        if (g_Callbacks.raiseException)
            g_Callbacks.raiseException(kSpeechDictationRunningText);
        return;
    }
    // Clears away the failed session before a new one is made.
    if (m_Status == 2)
        Shutdown();

    PlatformStringRef name(kSpeechRecognizerClassName);
    void* instance = nullptr;
    if (WinRt::ActivateInstance(name.Get(), &instance) < 0 || !instance)
    {
        Fail();
        return;
    }
    m_Recognizer = static_cast<SpeechRecognizerObject*>(instance);
    // From now on events that carry an older number are ignored.
    uint32_t generation = m_Generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    SessionHandler* previous = m_Handler;
    m_Handler = new (AllocateTagged(sizeof(SessionHandler), kSpeechCategory, 16, "", 267))
        SessionHandler(this, generation);
    if (previous)
    {
        // Detached before it is released, because the platform may still hold a reference and call
        // it.
        previous->Detach();
        previous->Release();
    }
    m_Chain.Reset();
    if (m_Recognizer->AddSessionHandler(m_Handler, &m_SessionToken) < 0)
    {
        Fail();
        return;
    }
    m_Dirty = m_RecognizerCount != 0;
    RegisterListeners(true);
    // Must come before the built-in recognizer is created: list changes are ignored at any other
    // status, and that creation queues the first compile.
    SetStatus(1);
    m_SessionNotStarted = 1;

    const uint16_t* phrase = kBuiltinPhrase;
    const char* error = nullptr;
    m_Builtin = CreateWordListRecognizer(-1, &phrase, 1, 0, &error);
    if (!m_Builtin)
    {
        Fail();
        return;
    }
    // The compile is already in the chain, so this only raises the count; OnCompileCompleted then
    // starts the session.
    m_Builtin->Start();
}

// Ends the session but keeps script recognizers and their running flags, so a later Start can
// carry on with them.
void SpeechCommandSystem::Shutdown()
{
    // Completions now reach only MarkChainDone, through the handler, so the handler stays attached
    // until the chain has drained.
    RegisterListeners(false);
    if (m_Recognizer)
    {
        m_Recognizer->RemoveSessionHandler(m_SessionToken);
        m_SessionToken = 0;
        m_Chain.Drain();
        if (!m_SessionNotStarted)
        {
            // Stop the session now: nothing will dispatch its completion.
            m_Chain.Reset();
            m_Chain.Enqueue(&StopSession);
            m_Chain.Advance(true);
            m_Chain.Drain(0);
        }
    }
    if (m_Handler)
    {
        m_Handler->Detach();
        m_Handler->Release();
    }
    m_Handler = nullptr;
    if (m_Recognizer)
        m_Recognizer->Release();
    m_Recognizer = nullptr;
    // Set before the built-in recognizer is destroyed, so that its leaving the count and the list
    // queues no new operation.
    m_Status = 0;
    if (g_Callbacks.statusChanged)
        g_Callbacks.statusChanged(0);
    CommandRecognizer* builtin = m_Builtin;
    if (builtin)
        CommandRecognizer::Destroy(builtin);
    m_Builtin = nullptr;
    // Counted afresh from the remaining flags: with two script recognizers and the built-in one
    // running, 3 becomes 2.
    m_Active = 0;
    for (uint32_t i = 0; i < m_RecognizerCount; ++i)
        m_Active += m_Recognizers[i]->running;
    m_SessionNotStarted = 1;
}

// Rule for the chain's operations: once the platform has accepted an asynchronous call, its
// completion event advances the chain. An operation that skips or fails gets no completion and
// must advance itself, or the chain would stand still.
void SpeechCommandSystem::CompileConstraints(void* owner, uintptr_t)
{
    auto* self = static_cast<SpeechCommandSystem*>(owner);
    if (self->m_Status != 1)
        return self->Advance();
    SpeechRecognizerObject* r = self->m_Recognizer;
    // The list is rebuilt from nothing each time, with stopped recognizers included.
    HResult status = r->ClearConstraints();
    for (uint32_t i = 0; i < self->m_RecognizerCount && status >= 0; ++i)
        status = r->AppendConstraint(self->m_Recognizers[i]->constraint);
    // Cleared before the compile is under way, so a change made during it sets the flag again and
    // OnCompileCompleted compiles once more.
    self->m_Dirty = 0;
    if (status >= 0)
        status = r->CompileConstraints(self->m_Handler);
    if (status < 0)
    {
        self->Fail();
        self->Advance();
    }
}

// m_SessionNotStarted stays set until the completion arrives in OnActionCompleted.
void SpeechCommandSystem::StartSession(void* owner, uintptr_t)
{
    auto* self = static_cast<SpeechCommandSystem*>(owner);
    if (self->m_Status != 1)
        return self->Advance();
    if (self->m_Recognizer->StartSession(self->m_Handler) < 0)
    {
        self->Fail();
        self->Advance();
    }
}

// Unlike the other operations it does not ask for status 1, so Shutdown can also stop a session
// that has failed.
void SpeechCommandSystem::StopSession(void* owner, uintptr_t)
{
    auto* self = static_cast<SpeechCommandSystem*>(owner);
    if (!self->m_Recognizer || self->m_Recognizer->StopSession(self->m_Handler) < 0)
    {
        if (self->m_Recognizer)
            self->Fail();
        self->Advance();
    }
}

void SpeechCommandSystem::PauseSession(void* owner, uintptr_t)
{
    auto* self = static_cast<SpeechCommandSystem*>(owner);
    // The session may have ended by itself while this operation waited its turn.
    if (self->m_Status != 1 || self->m_SessionNotStarted)
        return self->Advance();
    if (self->m_Recognizer->PauseSession(self->m_Handler) < 0)
    {
        self->Fail();
        self->Advance();
    }
}

// Takes no handler and so has no completion to wait for; the chain advances at once on every path.
void SpeechCommandSystem::ResumeSession(void* owner, uintptr_t)
{
    auto* self = static_cast<SpeechCommandSystem*>(owner);
    if (self->m_Status == 1 && self->m_Recognizer->ResumeSession() < 0)
        self->Fail();
    self->Advance();
}

// Picks what follows a compile: another one if the list changed meanwhile, start or resume if
// someone listens, stop if nobody does. The next operation is queued before the chain advances.
void SpeechCommandSystem::OnCompileCompleted(uint32_t generation, int32_t status)
{
    // Returns without advancing, because the chain now belongs to a newer session.
    if (generation != GetGeneration())
        return;
    if (m_Status == 2)
        return Advance();
    if (status != 0)
    {
        ReportCompletionError(status);
        return Advance();
    }
    if (m_Dirty)
        m_Chain.Enqueue(&CompileConstraints);
    else if (m_Active > 0)
        m_Chain.Enqueue(m_SessionNotStarted ? &StartSession : &ResumeSession);
    else if (!m_SessionNotStarted)
        m_Chain.Enqueue(&StopSession);
    Advance();
}

// Start, pause and stop share this event, so the chain's current operation tells which one
// finished; it is read before Advance moves on.
void SpeechCommandSystem::OnActionCompleted(uint32_t generation, int32_t code)
{
    if (generation != GetGeneration())
        return;
    AsyncCommandChain::Operation current = m_Chain.GetCurrentOperation();
    if (code < 0)
    {
        // An error that was already reported is not reported twice.
        if (m_Status != 2)
            Fail();
        return Advance();
    }
    if (current == &StartSession)
    {
        m_SessionNotStarted = 0;
        // The list changed while the session was starting: pause to recompile, or stop if no
        // recognizer is active any more.
        if (m_Dirty)
            m_Chain.Enqueue(m_Active == 0 ? &StopSession : &PauseSession);
    }
    else if (current == &PauseSession)
    {
        // Adding a recognizer to a live session runs pause, compile, resume; this is the step to
        // the compile.
        if (m_Dirty)
            m_Chain.Enqueue(&CompileConstraints);
        else if (m_Active <= 0)
            m_Chain.Enqueue(&StopSession);
        else
            m_Chain.Enqueue(m_SessionNotStarted ? &StartSession : &ResumeSession);
    }
    else if (current == &StopSession)
    {
        m_SessionNotStarted = 1;
        if (m_Dirty)
            m_Chain.Enqueue(&CompileConstraints);
        else if (m_Active > 0)
            m_Chain.Enqueue(&StartSession);
    }
    Advance();
}

// The session ended without being asked through the chain, so the chain is not advanced. Statuses
// 0, 5 and 8 count as an ordinary end; others are reported and set status 2.
void SpeechCommandSystem::OnSessionCompleted(uint32_t generation, int32_t status)
{
    if (generation != GetGeneration() || m_Status == 2)
        return;
    if (status == 0 || status == 5 || status == 8)
    {
        // Restarts at once only if the chain is idle and someone listens. With a busy chain the
        // flag is enough, as later completions read it and choose StartSession over ResumeSession.
        if (m_Chain.IsIdle() && m_Active != 0)
        {
            m_SessionNotStarted = 1;
            m_Chain.Enqueue(&StartSession);
        }
        else
            m_SessionNotStarted = 1;
        return;
    }
    m_SessionNotStarted = 1;
    ReportCompletionError(status);
}

// Matches by constraint address; the first match decides, even if it declines the result.
bool SpeechCommandSystem::DeliverToMatchingRecognizer(SpeechConstraint* constraint, SpeechResult* result)
{
    for (uint32_t i = 0; i < m_RecognizerCount; ++i)
        if (m_Recognizers[i]->constraint == constraint)
            return m_Recognizers[i]->DeliverResult(result);
    return false;
}

// Offers the main result first and its alternates only if nobody took it, in the platform's order,
// until one is delivered.
void SpeechCommandSystem::OnResultGenerated(uint32_t generation, SpeechResult* result)
{
    if (generation != GetGeneration())
        return;
    SpeechConstraint* constraint = nullptr;
    if (result->GetConstraint(&constraint) < 0)
        return Fail();
    // A result without a constraint matches no recognizer and is ignored, alternates included.
    if (!constraint)
        return;
    bool delivered = DeliverToMatchingRecognizer(constraint, result);
    constraint->Release();
    if (delivered)
        return;
    SpeechResult* alternates[kMaxAlternates] = {};
    uint32_t count = 0;
    if (result->GetAlternates(kMaxAlternates, alternates, &count) < 0)
        return Fail();
    bool failed = false;
    bool stop = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // After a delivery, a failure or an alternate without a constraint the loop still runs to
        // its end, because each alternate holds a reference to release.
        if (!stop && !failed)
        {
            SpeechConstraint* own = nullptr;
            if (alternates[i]->GetConstraint(&own) < 0)
                failed = true;
            else if (!own)
                stop = true;
            else
            {
                stop = DeliverToMatchingRecognizer(own, alternates[i]);
                own->Release();
            }
        }
        alternates[i]->Release();
    }
    // Reported once, after the alternates have been released.
    if (failed)
        Fail();
}
