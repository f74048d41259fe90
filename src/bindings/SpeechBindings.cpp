/*
 * Connects the script-side speech classes to the platform's recognizers in both directions. Calls
 * from scripts come in through the binding table, turn managed arguments into native ones and go
 * to the phrase system, a recognizer or a dictation. Events go the other way: callbacks installed
 * at registration look up a managed method, find the owner through its handle and invoke it. A
 * recognizer knows its owner only by a weak handle, with -1 for none, so an event for a collected
 * owner is dropped. RegisterSpeechBindings must run for either direction to work.
 */
#include "bindings/SpeechBindings.h"

#include "bindings/ShaderBindings.h"
#include "core/containers/StringArray.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/PlatformRuntime.h"
#include "platform/speech/SpeechCommandSystem.h"

#include <vector>

namespace
{

// The recognisers' events reach the engine assembly's speech classes. The core
// table is only asked for while the script manager exists: without the engine
// assembly it would be built of nulls, logging every missing entry.
ScriptMethodRef SpeechMethod(ScriptMethodRef CoreScriptClassTable::*entry)
{
    // The table is touched only in the first branch. The empty reference of the second answers
    // IsNull, which the callers test before they build a call.
    return GetScriptManager() ? CoreScriptClasses().*entry : ScriptMethodRef{};
}

// The managed owner behind a recogniser's weak handle; null once it was collected.
ScriptObject* HandleOwner(int32_t handle)
{
    // -1 is the native side's mark for no handle, as OwnerHandle produces it, and must not be
    // looked up as a real one.
    return handle != -1 ? GetScriptHandleTarget(ScriptHandle(handle)) : nullptr;
}

// Copies by counted length, so zeros inside the platform string don't cut it short. A null buffer
// is given length 0, whatever the length variable holds.
ScriptObject* PlatformText(PlatformString text)
{
    // The Windows Runtime string keeps ownership of the buffer; units is only borrowed for the
    // copy below.
    uint32_t length = 0;
    const uint16_t* units = WinRt::GetStringBuffer(text, &length);
    return NewScriptStringFromWideCounted(units, units ? length : 0);
}

// An instance event of the owner's class, with the arguments push adds.
template <class Push> void CallOwnerEvent(int32_t handle, ScriptMethodRef CoreScriptClassTable::*entry, Push push)
{
    // The method is resolved first, so without an engine assembly the handle isn't looked up at
    // all. Either one missing drops the event silently.
    const ScriptMethodRef method = SpeechMethod(entry);
    ScriptObject* owner = method.IsNull() ? nullptr : HandleOwner(handle);
    if (!owner)
        return;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(owner, method);
    // push runs only once a live owner is found, so no managed strings are made for a dropped
    // event. It must add the arguments in the order of the managed method's parameters, and it
    // finishes before this function returns, which lets callers capture their locals by reference.
    push(call);
    call.Invoke();
}

// Events of the phrase system as a whole have no owner: the call is built from the method alone,
// with no target and a single integer argument.
void CallSystemEvent(ScriptMethodRef CoreScriptClassTable::*entry, int32_t value)
{
    const ScriptMethodRef method = SpeechMethod(entry);
    if (method.IsNull())
        return;
    ScriptCallContext call(method);
    call.PushValue(value);
    call.Invoke();
}

// Entry i of the result is the text of texts[i], and a count of 0 asks for an empty array. If the
// array can't be made the loop is skipped and null is returned.
ScriptObject* NewPlatformTextArray(const PlatformString* texts, uint32_t count)
{
    ScriptObject* array = NewScriptArray(FindCoreLibraryClass("String"), kScriptReferenceSize, count);
    for (uint32_t i = 0; array && i < count; ++i)
        SetScriptArrayElementRef(array, i, PlatformText(texts[i]));
    return array;
}

// The semantic properties of a phrase as the managed meanings array: keys,
// their values in one flat list and each key's value count.
void* BuildSemanticMeanings(const PlatformString* keys, const PlatformString* values, const int32_t* valueCounts,
                            uint32_t keyCount)
{
    const ScriptMethodRef method = SpeechMethod(&CoreScriptClassTable::BuildSemanticMeaningsMethod);
    if (method.IsNull())
        return nullptr;
    // The values lie in one flat list, so its length is the sum of the counts. Counts of 2, 0 and
    // 1 give 3 values: the first two belong to key 0, none to key 1 and the last to key 2. A
    // negative count adds nothing to the sum.
    uint32_t valueCount = 0;
    for (uint32_t i = 0; i < keyCount; ++i)
        valueCount += valueCounts[i] > 0 ? uint32_t(valueCounts[i]) : 0u;
    ScriptObject* keyArray = NewPlatformTextArray(keys, keyCount);
    ScriptObject* valueArray = NewPlatformTextArray(values, valueCount);
    ScriptObject* countArray = NewScriptValueArray(FindCoreLibraryClass("Int32"), int32_t(sizeof(int32_t)),
                                                   valueCounts, keyCount);
    // The managed method takes keys, values, counts and the key count in this order.
    ScriptCallContext call(method);
    call.PushArray(keyArray);
    call.PushArray(valueArray);
    call.PushArray(countArray);
    call.PushValue(int32_t(keyCount));
    // The managed result travels through the platform layer as a plain void pointer and comes back
    // as the meanings argument of phraseRecognized, where it is cast to a ScriptObject again.
    return call.Invoke();
}

// The platform layer's own raises (a dictation start while phrase
// recognition runs, say) reach the managed caller as engine exceptions, and
// the handles it lets go of are freed here; every recognition event becomes
// the managed event of its recogniser or of the phrase system.
void InstallSpeechCallbacks()
{
    // Starts from the callbacks already set, so entries that aren't assigned below keep their
    // value when the whole set is written back.
    SpeechScriptCallbacks callbacks = GetSpeechScriptCallbacks();
    // The text goes in as an argument to "%s" and not as the format itself, so a percent sign in a
    // platform message is printed as it stands. The raises further down do the same.
    callbacks.raiseException = [](const char* text) { RaiseEngineException("%s", text); };
    callbacks.freeHandle = [](int32_t handle) { FreeScriptHandle(ScriptHandle(handle)); };
    // The callbacks have no captures; what they need arrives as parameters, with the handle to
    // find the owner. The inner lambda may capture by reference because CallOwnerEvent runs it
    // before returning.
    callbacks.phraseRecognized = [](int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence,
                                    void* meanings, int64_t phraseStart, int64_t phraseDuration) {
        CallOwnerEvent(handle, &CoreScriptClassTable::PhraseRecognizedMethod, [&](ScriptCallContext& call) {
            call.PushManagedString(NewScriptStringFromWideCounted(text, length));
            call.PushValue(confidence);
            call.PushArray(static_cast<ScriptObject*>(meanings));
            // Start and duration are 64-bit and need PushValue64; PushValue is used here for the
            // 32-bit arguments.
            call.PushValue64(phraseStart);
            call.PushValue64(phraseDuration);
        });
    };
    callbacks.buildSemanticMeanings = &BuildSemanticMeanings;
    // Errors and status changes concern the shared phrase system and carry no handle, so they go
    // through CallSystemEvent.
    callbacks.phraseSystemError = [](int32_t code) {
        CallSystemEvent(&CoreScriptClassTable::PhraseSystemErrorMethod, code);
    };
    callbacks.statusChanged = [](int32_t status) {
        CallSystemEvent(&CoreScriptClassTable::PhraseSystemStatusMethod, status);
    };
    callbacks.dictationCompleted = [](int32_t handle, int32_t cause) {
        CallOwnerEvent(handle, &CoreScriptClassTable::DictationCompletedMethod,
                       [&](ScriptCallContext& call) { call.PushValue(cause); });
    };
    callbacks.dictationError = [](int32_t handle, const char* message, int32_t status) {
        CallOwnerEvent(handle, &CoreScriptClassTable::DictationErrorMethod, [&](ScriptCallContext& call) {
            // A null message becomes an empty string, so the managed handler still gets its event
            // and the status.
            call.PushString(message ? message : "");
            call.PushValue(status);
        });
    };
    callbacks.dictationHypothesis = [](int32_t handle, const uint16_t* text, uint32_t length) {
        CallOwnerEvent(handle, &CoreScriptClassTable::DictationHypothesisMethod,
                       [&](ScriptCallContext& call) { call.PushManagedString(NewScriptStringFromWideCounted(text, length)); });
    };
    callbacks.dictationResult = [](int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence) {
        CallOwnerEvent(handle, &CoreScriptClassTable::DictationResultMethod, [&](ScriptCallContext& call) {
            call.PushManagedString(NewScriptStringFromWideCounted(text, length));
            call.PushValue(confidence);
        });
    };
    SetSpeechScriptCallbacks(callbacks);
}

// The handle is weak so that a native recognizer doesn't keep its managed owner from being
// collected. A null owner, or a handle that couldn't be made, gives -1, the value the platform
// layer and the clean-up paths here test for.
int32_t OwnerHandle(ScriptObject* owner)
{
    const ScriptHandle handle = owner ? NewWeakScriptHandle(owner) : kNullScriptHandle;
    return handle == kNullScriptHandle ? -1 : int32_t(handle);
}

// A strong handle on the owner behind a weak one, for the dispose that runs later.
int32_t StrongOwnerHandle(int32_t weak)
{
    // The owner may have been collected already. Then there is nothing to hold and the result is
    // -1, just as for a weak handle of -1.
    ScriptObject* owner = weak != -1 ? GetScriptHandleTarget(ScriptHandle(weak)) : nullptr;
    const ScriptHandle strong = owner ? NewStrongScriptHandle(owner) : kNullScriptHandle;
    return strong == kNullScriptHandle ? -1 : int32_t(strong);
}

// Zero-terminated UTF-16 copies of a managed string array's entries.
class KeywordList
{
public:
    // An array of "go" and null gives two texts, g o 0 and a lone 0, and Count is 2: a null entry
    // keeps its place as an empty word. Lengths come from the script string, and the zero is added
    // by hand because the native side gets no lengths.
    explicit KeywordList(ScriptObject* array)
    {
        const uint32_t count = GetScriptArrayLength(array);
        m_Texts.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            ScriptObject* text = GetScriptArrayElementRef(array, i);
            if (text)
                m_Texts[i].assign(ScriptStringChars(text), ScriptStringChars(text) + ScriptStringLength(text));
            m_Texts[i].push_back(0);
        }
        // Pointers are taken in a second pass, once the texts have stopped growing. Taken earlier,
        // they could be left dangling when push_back moves a text to a larger buffer.
        for (const auto& text : m_Texts)
            m_Pointers.push_back(text.data());
    }
    // The pointers lead into m_Texts, so they hold only as long as this list lives and its texts
    // stay unchanged.
    const uint16_t* const* Words() const { return m_Pointers.data(); }
    uint32_t Count() const { return uint32_t(m_Pointers.size()); }

private:
    template <class T> using TemporaryList = std::vector<T, StandardAllocator<T, MemoryCategory::Temporary>>;
    TemporaryList<TemporaryList<uint16_t>> m_Texts;
    TemporaryList<const uint16_t*> m_Pointers;
};

// Turns a null native pointer from a script into a null reference exception. The dereference below
// relies on RaiseNullReference not returning.
template <class T> T& Required(T* pointer)
{
    if (!pointer)
        RaiseNullReference();
    return *pointer;
}

} // namespace

uint8_t SpeechIsSupported()
{
    return ScriptBoolResult(IsSpeechRecognitionSupported());
}

int32_t SpeechGetSystemStatus()
{
    return GetSpeechCommandSystem()->GetStatus();
}

void SpeechRestartSystem()
{
    // The order decides which outcome a script sees. Status 1 returns quietly before any other
    // test; after that missing support is reported ahead of a running dictation, and Start is
    // reached only when neither applies.
    SpeechCommandSystem* system = GetSpeechCommandSystem();
    if (system->GetStatus() == 1)
        return;
    if (!IsSpeechRecognitionSupported())
        RaiseEngineException("%s", kSpeechNotSupportedText);
    if (system->IsDictationRunning())
        RaiseEngineException("%s", kSpeechDictationRunningText);
    system->Start();
}

void SpeechShutdownSystem()
{
    GetSpeechCommandSystem()->Shutdown();
}

void SpeechCreateKeywordRecognizer(ScriptObject* owner, ScriptObject* keywords, int32_t confidence,
                                   CommandRecognizer** out)
{
    // Checked before anything is created, so a recognizer is never made without a place to return
    // it.
    RaiseIfNullArgument(out);
    // A named local, because the recognizer is created from pointers into it and they must stay
    // valid throughout that call.
    const KeywordList words(keywords);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    CommandRecognizer* recognizer = CreateWordListRecognizer(handle, words.Words(), words.Count(), confidence, &error);
    if (!recognizer)
    {
        // On failure no recognizer is there to take over the weak handle, so it is freed here.
        // This has to come before the raise, which leaves the function.
        if (handle != -1)
            FreeScriptHandle(ScriptHandle(handle));
        // The platform layer's own text is preferred; the general "not supported" text stands in
        // when it left error null.
        RaiseEngineException("%s", error ? error : kSpeechNotSupportedText);
    }
    *out = recognizer;
}

void SpeechCreateGrammarRecognizer(ScriptObject* owner, ScriptObject* grammarPath, int32_t confidence,
                                   CommandRecognizer** out)
{
    RaiseIfNullArgument(out);
    // Makes a native copy of the managed path, which keeps c_str valid for the whole creating
    // call.
    const String path = ScriptStringToStdString(grammarPath);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    CommandRecognizer* recognizer = CreateGrammarFileRecognizer(handle, path.c_str(), confidence, &error);
    if (!recognizer)
    {
        // Same rule as for keywords: the unused weak handle is given back before the raise.
        if (handle != -1)
            FreeScriptHandle(ScriptHandle(handle));
        RaiseEngineException("%s", error ? error : kSpeechNotSupportedText);
    }
    *out = recognizer;
}

void SpeechStartRecognizer(CommandRecognizer* recognizer)
{
    Required(recognizer).Start();
}

void SpeechStopRecognizer(CommandRecognizer* recognizer)
{
    Required(recognizer).Stop();
}

// A null pointer raises here and doesn't read as "not running".
uint8_t SpeechIsRecognizerRunning(CommandRecognizer* recognizer)
{
    return ScriptBoolResult(Required(recognizer).running != 0);
}

// A null pointer isn't turned into a script exception here, unlike in start and stop: it is handed
// on to Destroy as it came.
void SpeechDestroyRecognizer(CommandRecognizer* recognizer)
{
    CommandRecognizer::Destroy(recognizer);
}

// Posts the dispose instead of running it in this call. The owner's weak handle is traded for a
// strong one first, so an owner that is still reachable can't be collected before the posted work
// gets to it. Null is ignored.
void SpeechReleaseRecognizerOwner(CommandRecognizer* recognizer)
{
    if (recognizer)
        PostCommandRecognizerDispose(recognizer, StrongOwnerHandle(recognizer->scriptHandle));
}

// The fourth parameter has no name because it isn't used, but it must stay: the script side passes
// it, and removing it would shift out along.
void SpeechCreateDictation(ScriptObject* owner, int32_t confidence, int32_t scenario, int32_t,
                           FreeSpeechRecognizer** out)
{
    RaiseIfNullArgument(out);
    // Support is tested before the owner's handle is made, so this raise has nothing to free.
    if (!IsSpeechRecognitionSupported())
        RaiseEngineException("%s", kSpeechNotSupportedText);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    FreeSpeechRecognizer* dictation = FreeSpeechRecognizer::Create(handle, confidence, scenario, &error);
    if (!dictation)
    {
        // The handle is released only when no dictation came back; otherwise it stays with the new
        // dictation.
        if (handle != -1)
            FreeScriptHandle(ScriptHandle(handle));
        RaiseEngineException("%s", error ? error : kSpeechNotSupportedText);
    }
    *out = dictation;
}

void SpeechPrepareDictation(FreeSpeechRecognizer* dictation)
{
    Required(dictation).Prepare();
}

void SpeechStartDictation(FreeSpeechRecognizer* dictation)
{
    Required(dictation).Start();
}

void SpeechStopDictation(FreeSpeechRecognizer* dictation)
{
    Required(dictation).Stop();
}

void SpeechDestroyDictation(FreeSpeechRecognizer* dictation)
{
    // Disposing gives back the creation's reference: the recogniser may be
    // gone afterwards.
    if (dictation)
        dictation->Dispose();
}

// The deferred counterpart of SpeechDestroyDictation. It passes -1 in the handle's place, so no
// strong hold on the owner is taken as it is for phrase recognizers. Null is ignored.
void SpeechReleaseDictationOwner(FreeSpeechRecognizer* dictation)
{
    if (dictation)
        PostFreeSpeechDispose(dictation, -1);
}

int32_t SpeechGetDictationStatus(FreeSpeechRecognizer* dictation)
{
    return Required(dictation).GetStatus();
}

float SpeechGetInitialSilenceTimeout(FreeSpeechRecognizer* dictation)
{
    return Required(dictation).GetInitialSilenceTimeout();
}

void SpeechSetInitialSilenceTimeout(FreeSpeechRecognizer* dictation, float seconds)
{
    Required(dictation).SetInitialSilenceTimeout(seconds);
}

// What scripts call the automatic silence time-out is the end silence time-out of the native
// dictation; the setter below uses the same pairing.
float SpeechGetAutomaticSilenceTimeout(FreeSpeechRecognizer* dictation)
{
    return Required(dictation).GetEndSilenceTimeout();
}

void SpeechSetAutomaticSilenceTimeout(FreeSpeechRecognizer* dictation, float seconds)
{
    Required(dictation).SetEndSilenceTimeout(seconds);
}

namespace
{

// The single list of script method names and their native functions. It is expanded twice, once
// for names and once for functions, so the two arrays can't drift apart; a new binding needs just
// one line here. The name must match the managed declaration exactly, as it is the only link
// between the two sides.
#define SPEECH_BINDINGS(X)                                                                                       \
    X("GannetCore.Speech.PhraseRecognitionSystem::get_isSupported", SpeechIsSupported)                          \
    X("GannetCore.Speech.PhraseRecognitionSystem::get_Status", SpeechGetSystemStatus)                           \
    X("GannetCore.Speech.PhraseRecognitionSystem::Restart", SpeechRestartSystem)                                \
    X("GannetCore.Speech.PhraseRecognitionSystem::Shutdown", SpeechShutdownSystem)                              \
    X("GannetCore.Speech.KeywordRecognizer::Create", SpeechCreateKeywordRecognizer)                             \
    X("GannetCore.Speech.GrammarRecognizer::Create", SpeechCreateGrammarRecognizer)                             \
    X("GannetCore.Speech.PhraseRecognizer::Start_Internal", SpeechStartRecognizer)                              \
    X("GannetCore.Speech.PhraseRecognizer::Stop_Internal", SpeechStopRecognizer)                                \
    X("GannetCore.Speech.PhraseRecognizer::IsRunning_Internal", SpeechIsRecognizerRunning)                      \
    X("GannetCore.Speech.PhraseRecognizer::Destroy", SpeechDestroyRecognizer)                                   \
    X("GannetCore.Speech.PhraseRecognizer::DestroyThreaded", SpeechReleaseRecognizerOwner)                      \
    X("GannetCore.Speech.DictationRecognizer::Create", SpeechCreateDictation)                                   \
    X("GannetCore.Speech.DictationRecognizer::Prepare", SpeechPrepareDictation)                                 \
    X("GannetCore.Speech.DictationRecognizer::Start", SpeechStartDictation)                                     \
    X("GannetCore.Speech.DictationRecognizer::Stop", SpeechStopDictation)                                       \
    X("GannetCore.Speech.DictationRecognizer::Destroy", SpeechDestroyDictation)                                 \
    X("GannetCore.Speech.DictationRecognizer::DestroyThreaded", SpeechReleaseDictationOwner)                    \
    X("GannetCore.Speech.DictationRecognizer::GetStatus", SpeechGetDictationStatus)                             \
    X("GannetCore.Speech.DictationRecognizer::GetInitialSilenceTimeoutSeconds", SpeechGetInitialSilenceTimeout) \
    X("GannetCore.Speech.DictationRecognizer::SetInitialSilenceTimeoutSeconds", SpeechSetInitialSilenceTimeout) \
    X("GannetCore.Speech.DictationRecognizer::GetAutoSilenceTimeoutSeconds", SpeechGetAutomaticSilenceTimeout)  \
    X("GannetCore.Speech.DictationRecognizer::SetAutoSilenceTimeoutSeconds", SpeechSetAutomaticSilenceTimeout)

// The trailing comma belongs to the macro, so entries follow one another directly and the closing
// nullptr fits after the last.
#define SPEECH_NAME(name, function) name,
// The function is a template argument, so the native entry is chosen for that exact signature at
// compile time.
#define SPEECH_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Both arrays share one index: entry 2 is the Restart name here and SpeechRestartSystem below. The
// nullptr marks the end, since the table holds bare pointers and no count.
const char* const kNames[] = {SPEECH_BINDINGS(SPEECH_NAME) nullptr};
const void* const kFunctions[] = {SPEECH_BINDINGS(SPEECH_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kSpeechBindings = {kNames, kFunctions};

void RegisterSpeechBindings()
{
    // The callbacks go in before the table, so by the time scripts can reach a create function the
    // events already have somewhere to go.
    InstallSpeechCallbacks();
    RegisterScriptBindingTable(kSpeechBindings);
}
