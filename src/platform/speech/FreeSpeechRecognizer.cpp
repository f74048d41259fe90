/*
 * Runs dictation for a script: commands go to the platform in order, and its answers come back as
 * script callbacks. Start and Stop only enqueue operations on m_Chain, and each operation passes
 * Handler to the platform. Handler posts the outcome as an event; on dispatch, Listener hands it
 * to the matching On method, which may update m_Status (0 stopped, 1 running, 2 failed), advance
 * the chain or call the script. Recognizer and Handler hold references to each other, so Dispose
 * has to run before the count can reach zero.
 */
#include "platform/speech/FreeSpeechRecognizer.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "platform/speech/SpeechCommandSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr MemoryCategory kCategory = FreeSpeechRecognizer::kCategory;
constexpr double kUnitsPerSecond = 10000000.0;

// Listener reads the recognizer pointer before it knows which payload it has, so that pointer must
// stay the first member of all three payload types. The event owns the text, and Listener deletes
// it after the handler returns.
struct TextPayload
{
    FreeSpeechRecognizer* recognizer;
    PlatformString text;
    int32_t value;
};

struct ValuePayload
{
    FreeSpeechRecognizer* recognizer;
    int32_t value;
};

struct ErrorPayload
{
    FreeSpeechRecognizer* recognizer;
    char* message;
    int32_t status;
};

void Post(const EventTypeId& type, const void* payload, uint32_t size)
{
    if (EventQueue* queue = GetEventQueue())
        queue->Post(type, payload, size);
}

// One instance serves all recognizers and acts on the one named in the payload. Dispose may delete
// that recognizer, so it must not be touched afterwards; a value of -1 means no handle to free.
class DisposeListener : public EventListener
{
public:
    void Handle(EventTypeId, const void* payload) override
    {
        ValuePayload p;
        std::memcpy(&p, payload, sizeof(p));
        p.recognizer->Dispose();
        const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
        if (p.value != -1 && callbacks.freeHandle)
            callbacks.freeHandle(p.value);
    }
    void GetEventType(EventTypeId& type) const override { type = kDictationDisposeEvent; }
};
DisposeListener g_DisposeListener;
EventQueue* g_DisposeQueue = nullptr;

// The copy includes the terminator, so 5 characters take 6 bytes. It must be freed with the same
// category.
char* CopyMessage(const char* text)
{
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(AllocateTagged(static_cast<uint32_t>(length + 1), kCategory, 1, "", 68));
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

// Statuses without a case of their own, such as 8, give 7; 4 is never returned.
int32_t DictationCauseForStatus(int32_t status)
{
    switch (status)
    {
    case 0: return 0;
    case 4: return 1;
    case 5: return 2;
    case 7: return 3;
    case 9: return 5;
    case 10: return 6;
    default: return 7;
    }
}

// Receives the platform's callbacks on its threads; only reads their
// arguments, marks the chain and posts events.
class FreeSpeechRecognizer::Handler : public SpeechSessionHandler
{
public:
    explicit Handler(FreeSpeechRecognizer* owner) : m_Owner(owner) { owner->AddRef(); }
    uint32_t AddRef() override { return m_References.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (!left)
        {
            // m_Owner is read before the handler is destroyed, and the owner is released last
            // because that may delete the recognizer.
            FreeSpeechRecognizer* owner = m_Owner;
            this->~Handler();
            FreeTagged(this, kCategory);
            owner->Release();
        }
        return left;
    }
    void OnActionCompleted(int32_t code) override
    {
        m_Owner->MarkChainDone();
        ValuePayload payload{m_Owner, code};
        Post(kDictationActionCompletedEvent, &payload, sizeof(payload));
    }
    void OnCompileCompleted(int32_t status) override
    {
        m_Owner->MarkChainDone();
        ValuePayload payload{m_Owner, status == 0};
        Post(kDictationCompileCompletedEvent, &payload, sizeof(payload));
    }
    void OnSessionCompleted(int32_t status) override
    {
        ValuePayload payload{m_Owner, status};
        Post(kDictationSessionCompletedEvent, &payload, sizeof(payload));
    }
    void OnResultGenerated(SpeechResult* result) override
    {
        TextPayload payload{m_Owner, nullptr, 0};
        if (!m_Owner->CheckSpeechStatus(result->GetText(&payload.text), "The dictation text could not be read"))
            return;
        if (!m_Owner->CheckSpeechStatus(result->GetConfidence(&payload.value),
                                        "The dictation confidence could not be read"))
        {
            // No event will carry the text now, so it is deleted here.
            WinRt::DeleteString(payload.text);
            return;
        }
        Post(kDictationResultEvent, &payload, sizeof(payload));
    }
    void OnHypothesisGenerated(PlatformString text) override
    {
        TextPayload payload{m_Owner, nullptr, 0};
        // The event is handled after this call has returned, so it needs a string of its own.
        if (m_Owner->CheckSpeechStatus(WinRt::DuplicateString(text, &payload.text),
                                       "The dictation hypothesis could not be read"))
            Post(kDictationHypothesisEvent, &payload, sizeof(payload));
    }

private:
    FreeSpeechRecognizer* m_Owner;
    std::atomic<uint32_t> m_References{1};
};

class FreeSpeechRecognizer::Listener : public EventListener
{
public:
    Listener(FreeSpeechRecognizer* owner, const EventTypeId& type) : m_Owner(owner), m_Type(type) {}
    void GetEventType(EventTypeId& type) const override { type = m_Type; }
    void Handle(EventTypeId type, const void* payload) override
    {
        FreeSpeechRecognizer* target;
        std::memcpy(&target, payload, sizeof(target));
        // Each recognizer has listeners for the same event types, so they also see events meant
        // for others. Only the match goes on, which keeps the text or message from being freed
        // twice.
        if (target != m_Owner)
            return;
        if (type == kDictationResultEvent || type == kDictationHypothesisEvent)
        {
            TextPayload p;
            std::memcpy(&p, payload, sizeof(p));
            if (type == kDictationResultEvent)
                m_Owner->OnResult(p.text, p.value);
            else
                m_Owner->OnHypothesis(p.text);
            WinRt::DeleteString(p.text);
        }
        else if (type == kDictationErrorEvent)
        {
            ErrorPayload p;
            std::memcpy(&p, payload, sizeof(p));
            m_Owner->OnError(p.message, p.status);
            FreeTagged(p.message, kCategory);
        }
        else
        {
            ValuePayload p;
            std::memcpy(&p, payload, sizeof(p));
            if (type == kDictationCompileCompletedEvent)
                m_Owner->OnCompileCompleted(p.value != 0);
            else if (type == kDictationActionCompletedEvent)
                m_Owner->OnActionCompleted(p.value);
            else
                m_Owner->OnSessionCompleted(p.value);
        }
    }

private:
    FreeSpeechRecognizer* m_Owner;
    EventTypeId m_Type;
};

FreeSpeechRecognizer::FreeSpeechRecognizer() : m_Chain(this)
{
    const EventTypeId types[6] = {kDictationResultEvent,           kDictationSessionCompletedEvent,
                                  kDictationHypothesisEvent,       kDictationCompileCompletedEvent,
                                  kDictationActionCompletedEvent,  kDictationErrorEvent};
    for (int i = 0; i < 6; ++i)
        m_Listeners[i] = new (AllocateTagged(sizeof(Listener), kCategory, 16, "", __LINE__)) Listener(this, types[i]);
}

FreeSpeechRecognizer::~FreeSpeechRecognizer()
{
    // The queue must let go of the listeners before their memory is freed. They were built by
    // placement new, hence the explicit destructor calls.
    RegisterListeners(false);
    for (Listener* listener : m_Listeners)
    {
        listener->~Listener();
        FreeTagged(listener, kCategory);
    }
}

FreeSpeechRecognizer* FreeSpeechRecognizer::Create(int32_t scriptHandle, int32_t minimumConfidence,
                                                   int32_t scenario, const char** errorText)
{
    *errorText = nullptr;
    if (!IsSpeechRecognitionSupported())
    {
        *errorText = kSpeechNotSupportedText;
        return nullptr;
    }
    auto* recognizer = new (AllocateTagged(sizeof(FreeSpeechRecognizer), kCategory, 16, "", 205)) FreeSpeechRecognizer();
    *errorText = recognizer->Construct(scriptHandle, minimumConfidence, scenario);
    if (*errorText)
    {
        // The script handle stays with the caller when construction fails.
        recognizer->m_ScriptHandle = -1;
        // Dispose also takes a recognizer that failed part way: members not yet made are null and
        // skipped, and an idle chain closes without waiting.
        recognizer->Dispose();
        return nullptr;
    }
    return recognizer;
}

const char* FreeSpeechRecognizer::Construct(int32_t scriptHandle, int32_t minimumConfidence, int32_t scenario)
{
    // Static, because the text outlives this call; the next failure overwrites it, so it has to be
    // used before another Create.
    static char error[128];
    m_MinimumConfidence = minimumConfidence;
    m_ScriptHandle = scriptHandle;
    auto failed = [](const char* what, HResult status) {
        if (status == static_cast<HResult>(0x80040154))
            return kSpeechNotSupportedText;
        std::snprintf(error, sizeof(error), "%s (0x%08X)", what, static_cast<uint32_t>(status));
        return static_cast<const char*>(error);
    };

    PlatformStringRef name(kSpeechRecognizerClassName);
    void* instance = nullptr;
    HResult status = WinRt::ActivateInstance(name.Get(), &instance);
    if (status < 0 || !instance)
        return failed("The dictation recognizer could not be activated", status < 0 ? status : kE_FAIL);
    m_Recognizer = static_cast<SpeechRecognizerObject*>(instance);
    m_Handler = new (AllocateTagged(sizeof(Handler), kCategory, 16, "", 326)) Handler(this);
    if ((status = m_Recognizer->AddSessionHandler(m_Handler, &m_SessionToken)) < 0)
        return failed("The dictation session could not be observed", status);

    PlatformStringRef topicClass(kTopicConstraintClassName);
    void* factory = nullptr;
    SpeechConstraint* constraint = nullptr;
    static const uint16_t kEmptyHint[1] = {0};
    PlatformStringRef hint(kEmptyHint);
    // Each step runs only if the one before succeeded, so one check at the end covers them all.
    // The factory and the constraint are released whether or not the call that used them
    // succeeded.
    status = WinRt::GetActivationFactory(topicClass.Get(), kTopicConstraintFactoryId, &factory);
    if (status >= 0)
    {
        status = static_cast<SpeechTopicConstraintFactory*>(factory)->Create(scenario, hint.Get(), &constraint);
        static_cast<SpeechTopicConstraintFactory*>(factory)->Release();
    }
    if (status >= 0)
    {
        status = m_Recognizer->AppendConstraint(constraint);
        constraint->Release();
    }
    if (status < 0)
        return failed("The dictation constraint could not be made", status);

    // The listeners must be in place before BeginCompile starts, or its completion event would
    // reach no one. The chain is idle after Reset, so Enqueue runs BeginCompile at once, and a
    // Start made soon after waits behind it.
    RegisterListeners(true);
    m_Chain.Reset();
    // g_DisposeQueue remembers which queue has the shared listener, so it is added again only when
    // the queue changes.
    if (EventQueue* queue = GetEventQueue(); queue && g_DisposeQueue != queue)
    {
        queue->AddListener(&g_DisposeListener);
        g_DisposeQueue = queue;
    }
    GetSpeechCommandSystem()->AddFreeSpeechRecognizer(this);
    m_Chain.Enqueue(&BeginCompile);
    return nullptr;
}

void FreeSpeechRecognizer::RegisterListeners(bool add)
{
    SetSpeechListeners(m_Listeners, add, m_ListenersRegistered);
}

uint32_t FreeSpeechRecognizer::AddRef()
{
    return static_cast<uint32_t>(m_References.fetch_add(1, std::memory_order_relaxed) + 1);
}

// The creator's reference and Handler's make 2 of the count; Dispose gives up the first itself and
// the second by releasing the handler.
uint32_t FreeSpeechRecognizer::Release()
{
    int32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        this->~FreeSpeechRecognizer();
        FreeTagged(this, kCategory);
    }
    return static_cast<uint32_t>(left);
}

// m_Status becomes 1 only when the completion event is handled, not when this returns. A failed
// recognizer (2) that passes the other checks is ignored without a message.
void FreeSpeechRecognizer::Start()
{
    if (m_Status == 1)
    {
        LogMessage("The dictation recognizer is running already", 0, "", 716, 512);
        return;
    }
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    SpeechCommandSystem* system = GetSpeechCommandSystem();
    if (system->GetStatus() == 1)
    {
        if (callbacks.raiseException)
            callbacks.raiseException("Dictation cannot start while phrase recognition runs.");
        return;
    }
    if (system->IsDictationRunning(this))
    {
        if (callbacks.raiseException)
            callbacks.raiseException("Dictation cannot start while another dictation recognizer runs.");
        return;
    }
    if (m_Status == 2)
        return;
    m_Chain.Enqueue(&BeginStart);
}

void FreeSpeechRecognizer::Stop()
{
    if (m_Status == 1)
        m_Chain.Enqueue(&BeginStop);
    else
        LogMessage("The dictation recognizer is not running", 0, "", 751, 512);
}

// The platform counts in ten-millionths of a second, so 50000000 units give 5.0. A failed read
// returns 0 and posts an error event, whose handling sets m_Status to 2.
float FreeSpeechRecognizer::GetEndSilenceTimeout()
{
    int64_t units = 0;
    if (m_Status == 2 || !CheckSpeechStatus(m_Recognizer->GetEndSilenceTimeout(&units), "The end silence time-out could not be read"))
        return 0.0f;
    return static_cast<float>(units / kUnitsPerSecond);
}

void FreeSpeechRecognizer::SetEndSilenceTimeout(float seconds)
{
    if (m_Status == 2)
        return;
    // Kept before the call so that Prepare can apply it again; 0.5 seconds becomes 5000000.
    m_EndSilenceUnits = std::llround(seconds * kUnitsPerSecond);
    CheckSpeechStatus(m_Recognizer->SetEndSilenceTimeout(m_EndSilenceUnits), "The end silence time-out could not be set");
}

float FreeSpeechRecognizer::GetInitialSilenceTimeout()
{
    int64_t units = 0;
    if (m_Status == 2 || !CheckSpeechStatus(m_Recognizer->GetInitialSilenceTimeout(&units), "The initial silence time-out could not be read"))
        return 0.0f;
    return static_cast<float>(units / kUnitsPerSecond);
}

void FreeSpeechRecognizer::SetInitialSilenceTimeout(float seconds)
{
    if (m_Status == 2)
        return;
    m_InitialSilenceUnits = std::llround(seconds * kUnitsPerSecond);
    CheckSpeechStatus(m_Recognizer->SetInitialSilenceTimeout(m_InitialSilenceUnits),
                      "The initial silence time-out could not be set");
}

void FreeSpeechRecognizer::Prepare()
{
    SpeechCommandSystem* system = GetSpeechCommandSystem();
    if (!system->HasFreeSpeechRecognizer(this))
        system->AddFreeSpeechRecognizer(this);
    if (m_Status == 2)
        return;
    // 0 is a real value and is sent; -1 leaves the platform's own setting alone.
    if (m_EndSilenceUnits >= 0)
        CheckSpeechStatus(m_Recognizer->SetEndSilenceTimeout(m_EndSilenceUnits),
                          "The end silence time-out could not be set");
    if (m_InitialSilenceUnits >= 0)
        CheckSpeechStatus(m_Recognizer->SetInitialSilenceTimeout(m_InitialSilenceUnits),
                          "The initial silence time-out could not be set");
}

// Takes over message: a queued event owns it, and without a queue or when Post fails it is freed
// here. Callers must not use it afterwards, and logging comes first for the same reason.
void FreeSpeechRecognizer::PostError(char* message, int32_t status, int line)
{
    LogMessage(message, 0, "", line, 4);
    ErrorPayload payload{this, message, status};
    if (EventQueue* queue = GetEventQueue(); !queue || !queue->Post(kDictationErrorEvent, &payload, sizeof(payload)))
        FreeTagged(message, kCategory);
}

// Also runs on platform threads and leaves m_Status alone; OnError sets it to 2 when the event is
// handled. The heap copy is needed because the event outlives the local buffer, which cuts texts
// at 255 characters.
bool FreeSpeechRecognizer::CheckSpeechStatus(HResult status, const char* what)
{
    if (status >= 0)
        return true;
    char text[256];
    std::snprintf(text, sizeof(text), "%s (status 0x%08X)", what, static_cast<uint32_t>(status));
    PostError(CopyMessage(text), status, 120);
    return false;
}

void FreeSpeechRecognizer::ReportSpeechError(const char* what)
{
    PostError(CopyMessage(what), 0, 132);
}

// When the platform refuses the call, no completion will follow, so the operation advances the
// chain itself; otherwise those behind it would be stuck. BeginStart and BeginStop follow the same
// rule.
void FreeSpeechRecognizer::BeginCompile(void* owner, uintptr_t)
{
    auto* self = static_cast<FreeSpeechRecognizer*>(owner);
    if (!self->CheckSpeechStatus(self->m_Recognizer->CompileConstraints(self->m_Handler),
                                 "The dictation constraint could not be compiled"))
        self->m_Chain.Advance(true);
}

void FreeSpeechRecognizer::BeginStart(void* owner, uintptr_t)
{
    auto* self = static_cast<FreeSpeechRecognizer*>(owner);
    if (!self->CheckSpeechStatus(self->m_Recognizer->StartSession(self->m_Handler),
                                 "The dictation session could not be started"))
        self->m_Chain.Advance(true);
}

void FreeSpeechRecognizer::BeginStop(void* owner, uintptr_t)
{
    auto* self = static_cast<FreeSpeechRecognizer*>(owner);
    if (!self->CheckSpeechStatus(self->m_Recognizer->StopSession(self->m_Handler),
                                 "The dictation session could not be stopped"))
        self->m_Chain.Advance(true);
}

void FreeSpeechRecognizer::OnCompileCompleted(bool completed)
{
    if (completed)
        return m_Chain.Advance(true);
    // The chain is not advanced, so it stays on BeginCompile and a BeginStart queued behind it
    // does not run.
    m_Status = 2;
    ReportSpeechError("The dictation constraint did not compile");
}

void FreeSpeechRecognizer::OnActionCompleted(int32_t asyncStatus)
{
    // The event carries only a status, so the running operation tells a start from a stop. It must
    // be read before Advance replaces it.
    AsyncCommandChain::Operation current = m_Chain.GetCurrentOperation();
    if (current == &BeginStart)
        m_Status = asyncStatus == 1 ? 1 : 2;
    else if (current == &BeginStop)
        m_Status = asyncStatus == 1 ? 0 : 2;
    m_Chain.Advance(true);
}

// A session's end is not a command's completion, so the chain is left alone. Status 5 gives
// m_Status 0 and cause 2; status 9 gives m_Status 2 and cause 5. m_Status is set first, so a
// script that calls Start from the callback meets the new state.
void FreeSpeechRecognizer::OnSessionCompleted(int32_t status)
{
    m_Status = (status == 0 || status == 5 || status == 7) ? 0 : 2;
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    if (m_ScriptHandle != -1 && callbacks.dictationCompleted)
        callbacks.dictationCompleted(m_ScriptHandle, DictationCauseForStatus(status));
}

// A higher number means less confidence: with a minimum of 1, results of 0 and 1 pass and 2 is
// dropped. The buffer belongs to text, which Listener deletes after this returns, so the callback
// must copy what it keeps.
void FreeSpeechRecognizer::OnResult(PlatformString text, int32_t confidence)
{
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    if (confidence > m_MinimumConfidence || m_ScriptHandle == -1 || !callbacks.dictationResult)
        return;
    uint32_t length = 0;
    const uint16_t* buffer = WinRt::GetStringBuffer(text, &length);
    callbacks.dictationResult(m_ScriptHandle, buffer, length, confidence);
}

void FreeSpeechRecognizer::OnHypothesis(PlatformString text)
{
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    if (m_ScriptHandle == -1 || !callbacks.dictationHypothesis)
        return;
    uint32_t length = 0;
    const uint16_t* buffer = WinRt::GetStringBuffer(text, &length);
    callbacks.dictationHypothesis(m_ScriptHandle, buffer, length);
}

// A failed platform call ends up here, even one that only read a time-out, and marks the
// recognizer as failed. Listener frees message afterwards.
void FreeSpeechRecognizer::OnError(const char* message, int32_t status)
{
    m_Status = 2;
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    if (m_ScriptHandle != -1 && callbacks.dictationError)
        callbacks.dictationError(m_ScriptHandle, message, status);
}

// Nothing is torn down yet, so the recognizer must stay valid until the event is dispatched.
void PostFreeSpeechDispose(FreeSpeechRecognizer* recognizer, int32_t scriptHandle)
{
    ValuePayload payload{recognizer, scriptHandle};
    Post(kDictationDisposeEvent, &payload, sizeof(payload));
}

void FreeSpeechRecognizer::Dispose()
{
    GetSpeechCommandSystem()->RemoveFreeSpeechRecognizer(this);
    if (m_Recognizer)
        m_Recognizer->RemoveSessionHandler(m_SessionToken);
    RegisterListeners(false);
    // This blocks the thread that would handle the completion event, and the listeners are gone
    // too, so the wait relies on MarkChainDone from the platform thread. The platform objects are
    // released only later, since a running operation may still use them.
    m_Chain.Drain();
    if (m_Status == 1 && m_Recognizer)
    {
        // Stop the session now: no event reaches this recognizer any more.
        m_Chain.Reset();
        // Reset has reopened the closed chain, so this can start at once. Advance(true) then moves
        // on without waiting for the completion, and Drain(0) closes the chain without a sleep.
        m_Chain.Enqueue(&BeginStop);
        m_Chain.Advance(true);
        m_Chain.Drain(0);
    }
    m_Status = 0;
    const SpeechScriptCallbacks& callbacks = GetSpeechScriptCallbacks();
    if (m_ScriptHandle != -1 && callbacks.freeHandle)
        callbacks.freeHandle(m_ScriptHandle);
    m_ScriptHandle = -1;
    if (m_Recognizer)
        m_Recognizer->Release();
    m_Recognizer = nullptr;
    Handler* handler = m_Handler;
    m_Handler = nullptr;
    if (handler)
        handler->Release();
    // Drops the creator's reference; it comes last because the recognizer may be deleted here.
    Release();
}
