#include "bindings/SpeechBindings.h"

#include "core/containers/StringArray.h"
#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/SpeechCommandSystem.h"

#include <vector>

namespace
{

// The platform layer's own raises (a dictation start while phrase
// recognition runs, say) reach the managed caller as engine exceptions, and
// the handles it lets go of are freed here.
void InstallSpeechCallbacks()
{
    SpeechScriptCallbacks callbacks = GetSpeechScriptCallbacks();
    callbacks.raiseException = [](const char* text) { RaiseEngineException("%s", text); };
    callbacks.freeHandle = [](int32_t handle) { FreeScriptHandle(ScriptHandle(handle)); };
    SetSpeechScriptCallbacks(callbacks);
}

int32_t OwnerHandle(ScriptObject* owner)
{
    const ScriptHandle handle = owner ? NewWeakScriptHandle(owner) : kNullScriptHandle;
    return handle == kNullScriptHandle ? -1 : int32_t(handle);
}

// A strong handle on the owner behind a weak one, for the dispose that runs later.
int32_t StrongOwnerHandle(int32_t weak)
{
    ScriptObject* owner = weak != -1 ? GetScriptHandleTarget(ScriptHandle(weak)) : nullptr;
    const ScriptHandle strong = owner ? NewStrongScriptHandle(owner) : kNullScriptHandle;
    return strong == kNullScriptHandle ? -1 : int32_t(strong);
}

// Zero-terminated UTF-16 copies of a managed string array's entries.
class KeywordList
{
public:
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
        for (const auto& text : m_Texts)
            m_Pointers.push_back(text.data());
    }
    const uint16_t* const* Words() const { return m_Pointers.data(); }
    uint32_t Count() const { return uint32_t(m_Pointers.size()); }

private:
    template <class T> using TemporaryList = std::vector<T, StandardAllocator<T, MemoryCategory::Temporary>>;
    TemporaryList<TemporaryList<uint16_t>> m_Texts;
    TemporaryList<const uint16_t*> m_Pointers;
};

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
    RaiseIfNullArgument(out);
    const KeywordList words(keywords);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    CommandRecognizer* recognizer = CreateWordListRecognizer(handle, words.Words(), words.Count(), confidence, &error);
    if (!recognizer)
    {
        if (handle != -1)
            FreeScriptHandle(ScriptHandle(handle));
        RaiseEngineException("%s", error ? error : kSpeechNotSupportedText);
    }
    *out = recognizer;
}

void SpeechCreateGrammarRecognizer(ScriptObject* owner, ScriptObject* grammarPath, int32_t confidence,
                                   CommandRecognizer** out)
{
    RaiseIfNullArgument(out);
    const String path = ScriptStringToStdString(grammarPath);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    CommandRecognizer* recognizer = CreateGrammarFileRecognizer(handle, path.c_str(), confidence, &error);
    if (!recognizer)
    {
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

uint8_t SpeechIsRecognizerRunning(CommandRecognizer* recognizer)
{
    return ScriptBoolResult(Required(recognizer).running != 0);
}

void SpeechDestroyRecognizer(CommandRecognizer* recognizer)
{
    CommandRecognizer::Destroy(recognizer);
}

void SpeechReleaseRecognizerOwner(CommandRecognizer* recognizer)
{
    if (recognizer)
        PostCommandRecognizerDispose(recognizer, StrongOwnerHandle(recognizer->scriptHandle));
}

void SpeechCreateDictation(ScriptObject* owner, int32_t confidence, int32_t scenario, int32_t,
                           FreeSpeechRecognizer** out)
{
    RaiseIfNullArgument(out);
    if (!IsSpeechRecognitionSupported())
        RaiseEngineException("%s", kSpeechNotSupportedText);
    const int32_t handle = OwnerHandle(owner);
    const char* error = nullptr;
    FreeSpeechRecognizer* dictation = FreeSpeechRecognizer::Create(handle, confidence, scenario, &error);
    if (!dictation)
    {
        if (handle != -1)
            FreeScriptHandle(ScriptHandle(handle));
        RaiseEngineException("%s", error ? error : kSpeechNotSupportedText);
    }
    *out = dictation;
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
    X("GannetCore.Speech.DictationRecognizer::Start", SpeechStartDictation)                                     \
    X("GannetCore.Speech.DictationRecognizer::Stop", SpeechStopDictation)                                       \
    X("GannetCore.Speech.DictationRecognizer::Destroy", SpeechDestroyDictation)                                 \
    X("GannetCore.Speech.DictationRecognizer::DestroyThreaded", SpeechReleaseDictationOwner)                    \
    X("GannetCore.Speech.DictationRecognizer::GetStatus", SpeechGetDictationStatus)                             \
    X("GannetCore.Speech.DictationRecognizer::GetInitialSilenceTimeoutSeconds", SpeechGetInitialSilenceTimeout) \
    X("GannetCore.Speech.DictationRecognizer::SetInitialSilenceTimeoutSeconds", SpeechSetInitialSilenceTimeout) \
    X("GannetCore.Speech.DictationRecognizer::GetAutoSilenceTimeoutSeconds", SpeechGetAutomaticSilenceTimeout)  \
    X("GannetCore.Speech.DictationRecognizer::SetAutoSilenceTimeoutSeconds", SpeechSetAutomaticSilenceTimeout)

#define SPEECH_NAME(name, function) name,
#define SPEECH_FUNCTION(name, function) ScriptNativeMethod<&function>(),

const char* const kNames[] = {SPEECH_BINDINGS(SPEECH_NAME) nullptr};
const void* const kFunctions[] = {SPEECH_BINDINGS(SPEECH_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kSpeechBindings = {kNames, kFunctions};

void RegisterSpeechBindings()
{
    InstallSpeechCallbacks();
    RegisterScriptBindingTable(kSpeechBindings);
}
