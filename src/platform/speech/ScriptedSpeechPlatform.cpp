/*
 * Fills the runtime's entry-point table with local functions that hand out scripted objects, so
 * callers of the speech interfaces run without a real recogniser. Install publishes the platform
 * in g_Scripted, which activation and file opening consult, and activation registers the new
 * Recognizer where a test can reach it. Compile, start, stop and pause are logged at once, and
 * their completions are queued through Later for the single worker thread, which runs tasks in
 * order. Events made by a test, such as Recognize or EndSession, use the same queue and so arrive
 * after completions queued earlier. The tasks queued here hold references on the objects they will
 * call and drop them when done.
 */
#include "platform/speech/ScriptedSpeechPlatform.h"

#include "platform/speech/PlatformStringVector.h"
#include "platform/speech/SpeechCommandSystem.h"

#include <cstdio>
#include <cstring>

namespace {

// The installed platform, not owned, null when there is none. The entry points are plain functions
// without a context argument, so they find their platform here.
ScriptedSpeechPlatform* g_Scripted = nullptr;

// A static object whose references are not counted.
template <typename Interface>
class Unowned : public Interface
{
public:
    // The count reads as 1 for good, so callers may pair AddRef and Release as usual without a
    // static object ever being deleted.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// A heap object that deletes itself with its last reference.
template <typename Interface>
class Counted : public Interface
{
public:
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override
    {
        // The count is taken into a local because the member is gone once the object has deleted
        // itself.
        uint32_t left = --m_References;
        if (!left)
            delete this;
        return left;
    }

private:
    // Starts at 1: whoever creates the object owns that reference, and the factories pass it on to
    // their caller.
    std::atomic<uint32_t> m_References{1};
};

// Compares a counted platform string with a zero-terminated name. The loop stops at the end of the
// expected name and so never reads past it, and the last test refuses a mere prefix: "abc" against
// "abcd" passes three units, then finds 'd' where the terminator should be.
bool SameName(PlatformString name, const uint16_t* expected)
{
    uint32_t length = 0;
    const uint16_t* text = WinRt::GetStringBuffer(name, &length);
    for (uint32_t i = 0; i < length; ++i)
        if (!expected[i] || text[i] != expected[i])
            return false;
    return expected[length] == 0;
}

class ListFactory : public Unowned<SpeechListConstraintFactory>
{
public:
    // Only the presence of phrases is checked; their text is not kept. A scripted constraint is
    // just an identity that a test can later attach to a Result.
    HResult Create(PlatformStringVector* phrases, SpeechConstraint** constraint) override
    {
        if (!phrases || phrases->GetSize() == 0)
            return kE_FAIL;
        *constraint = new ScriptedSpeechPlatform::Constraint();
        return kS_OK;
    }
};
ListFactory g_ListFactory;

class TopicFactory : public Unowned<SpeechTopicConstraintFactory>
{
public:
    HResult Create(int32_t, PlatformString, SpeechConstraint** constraint) override
    {
        *constraint = new ScriptedSpeechPlatform::Constraint();
        return kS_OK;
    }
};
TopicFactory g_TopicFactory;

// An opened file; tests only need it to exist.
class ScriptedFile : public Counted<SpeechObject>
{
};

// Opening a file: ends on the worker, with the file when it exists.
class OpenFileOperation : public Counted<SpeechAsyncOperation>
{
public:
    explicit OpenFileOperation(std::string path) : m_Path(std::move(path)) {}
        HResult SetCompleted(SpeechAsyncCompletion* handler) override
    {
        // Fails before any reference is taken, so the handler is not called in this case.
        if (!g_Scripted)
            return kE_FAIL;
        // The caller may drop both the handler and this operation before the worker gets to them,
        // so the task holds a reference on each.
        handler->AddRef();
        AddRef();
        g_Scripted->Later([this, handler] {
            FILE* file = std::fopen(m_Path.c_str(), "rb");
            if (file)
                std::fclose(file);
            // Set before the callback, since a handler will usually call GetResults from inside
            // OnCompleted.
            m_Found = file != nullptr;
            handler->OnCompleted(this, m_Found ? 1 : 3);
            handler->Release();
            Release();
        });
        return kS_OK;
    }
    // Each successful call creates a new file object that the caller must release. Until the task
    // has run, the answer is null and kE_FAIL, the same as for an absent file.
    HResult GetResults(SpeechObject** result) override
    {
        *result = m_Found ? new ScriptedFile() : nullptr;
        return m_Found ? kS_OK : kE_FAIL;
    }
    // The code is the same whatever happened, so it is meaningful only once the operation has
    // reported status 3.
    HResult GetErrorCode(HResult* error) override
    {
        *error = static_cast<HResult>(0x80070002);
        return kS_OK;
    }

private:
    std::string m_Path;
    bool m_Found = false;
};

class StorageFactory : public Unowned<SpeechStorageFileFactory>
{
public:
    HResult GetFileFromPath(PlatformString path, SpeechAsyncOperation** operation) override
    {
        uint32_t length = 0;
        // Each UTF-16 unit becomes one char with no encoding step, so test paths should be plain
        // ASCII.
        const uint16_t* text = WinRt::GetStringBuffer(path, &length);
        *operation = new OpenFileOperation(std::string(text, text + length));
        return kS_OK;
    }
};
StorageFactory g_StorageFactory;

class GrammarFactory : public Unowned<SpeechGrammarConstraintFactory>
{
public:
    HResult Create(SpeechObject* file, SpeechConstraint** constraint) override
    {
        // Null is what GetResults leaves behind for a file that could not be opened.
        if (!file)
            return kE_FAIL;
        *constraint = new ScriptedSpeechPlatform::Constraint();
        return kS_OK;
    }
};
GrammarFactory g_GrammarFactory;

// The pointer is cast to the interface before it becomes a void pointer, because the caller can
// only cast it back to that same type. On failure the instance is null.
HResult ScriptedActivate(PlatformString name, void** instance)
{
    *instance = nullptr;
    if (!g_Scripted || !SameName(name, kSpeechRecognizerClassName))
        return static_cast<HResult>(0x80040154);
    auto* recognizer = new ScriptedSpeechPlatform::Recognizer(g_Scripted);
    // The platform keeps a bare pointer while the first reference goes to the caller. A second
    // activation replaces the pointer, so tests see the newest recognizer.
    g_Scripted->SetRecognizer(recognizer);
    *instance = static_cast<SpeechRecognizerObject*>(recognizer);
    return kS_OK;
}

// Class name and interface id must both match; a known name with another id gets kE_NOINTERFACE
// and a null factory. The factories are static, so no reference needs to be taken here.
HResult ScriptedFactory(PlatformString name, const RuntimeGuid& id, void** factory)
{
    *factory = nullptr;
    if (SameName(name, kStorageFileClassName) && GuidEquals(id, kStorageFileFactoryId))
    {
        *factory = static_cast<SpeechStorageFileFactory*>(&g_StorageFactory);
        return kS_OK;
    }
    if (SameName(name, kGrammarConstraintClassName) && GuidEquals(id, kGrammarConstraintFactoryId))
    {
        *factory = static_cast<SpeechGrammarConstraintFactory*>(&g_GrammarFactory);
        return kS_OK;
    }
    if (SameName(name, kTopicConstraintClassName) && GuidEquals(id, kTopicConstraintFactoryId))
    {
        *factory = static_cast<SpeechTopicConstraintFactory*>(&g_TopicFactory);
        return kS_OK;
    }
    if (!SameName(name, kListConstraintClassName) || !GuidEquals(id, kListConstraintFactoryId))
        return kE_NOINTERFACE;
    *factory = static_cast<SpeechListConstraintFactory*>(&g_ListFactory);
    return kS_OK;
}

HResult ScriptedInitialize(int32_t)
{
    return kS_OK;
}

void ScriptedUninitialize() {}

} // namespace

// The thread starts during construction. It may use the lock, the queue and the flags at once
// because m_Worker is declared last in the class; moving it up would let Run touch members not yet
// constructed.
ScriptedSpeechPlatform::ScriptedSpeechPlatform() : m_Worker([this] { Run(); }) {}

ScriptedSpeechPlatform::~ScriptedSpeechPlatform()
{
    {
        // The flag changes under the lock so that the worker cannot test it, miss the notification
        // and then sleep for good.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Quit = true;
    }
    m_Wake.notify_all();
    // Run returns only when the queue is empty, so joining also finishes the tasks still waiting.
    // Uninstall follows, which lets those tasks still find the platform installed.
    m_Worker.join();
    Uninstall();
}

bool ScriptedSpeechPlatform::LoadCoreLibrary(WinRtEntryPoints& entries)
{
    entries.coreLibrary = this;
    entries.initialize = &ScriptedInitialize;
    entries.uninitialize = &ScriptedUninitialize;
    entries.activateInstance = &ScriptedActivate;
    entries.getActivationFactory = &ScriptedFactory;
    return true;
}

bool ScriptedSpeechPlatform::LoadStringLibrary(WinRtEntryPoints& entries)
{
    FillBuiltinStringEntryPoints(entries);
    return true;
}

void ScriptedSpeechPlatform::Install()
{
    g_Scripted = this;
    SetSpeechPlatform(this);
    InitWinRt();
}

void ScriptedSpeechPlatform::Uninstall()
{
    // Does nothing for a platform that is not the installed one, so the destructor may call it
    // after an explicit Uninstall or after another platform took over.
    if (g_Scripted != this)
        return;
    g_Scripted = nullptr;
    SetSpeechPlatform(nullptr);
    LoadWinRtEntryPoints();
}

void ScriptedSpeechPlatform::Run()
{
    std::unique_lock<std::mutex> guard(m_Lock);
    for (;;)
    {
        m_Wake.wait(guard, [this] { return m_Quit || !m_Tasks.empty(); });
        // Reached with an empty queue only when quitting; with tasks left, quitting waits until
        // they have run.
        if (m_Tasks.empty())
            return;
        std::function<void()> task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        // Marks a task that has left the queue but is not finished, without which WaitIdle would
        // return too early.
        m_Busy = true;
        // Tasks call back into code that may use Later or Record, and both take this lock, which
        // is not recursive. The task object itself is destroyed at the end of the pass with the
        // lock held again, so destructors of captured values must not take it.
        guard.unlock();
        task();
        guard.lock();
        m_Busy = false;
        m_Wake.notify_all();
    }
}

void ScriptedSpeechPlatform::Later(std::function<void()> task)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Tasks.push_back(std::move(task));
    // The worker and WaitIdle callers sleep on the same condition variable. Waking just one could
    // pick a WaitIdle caller and leave the worker asleep.
    m_Wake.notify_all();
}

// Must not be called from a task: m_Busy stays true while the task runs, so the wait would never
// end.
void ScriptedSpeechPlatform::WaitIdle()
{
    std::unique_lock<std::mutex> guard(m_Lock);
    m_Wake.wait(guard, [this] { return m_Tasks.empty() && !m_Busy; });
}

std::vector<std::string> ScriptedSpeechPlatform::TakeCalls()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> calls;
    // Swapping empties the log, so the next call returns only what was recorded since.
    calls.swap(m_Calls);
    return calls;
}

void ScriptedSpeechPlatform::Record(std::string call)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Calls.push_back(std::move(call));
}

uint32_t ScriptedSpeechPlatform::Constraint::Release()
{
    uint32_t left = --m_References;
    if (!left)
        delete this;
    return left;
}

// The constraint may be null; otherwise the result holds a reference on it for its whole life.
ScriptedSpeechPlatform::Result::Result(Constraint* constraint, int32_t confidence, const char* text)
    : m_Constraint(constraint), m_Confidence(confidence)
{
    if (m_Constraint)
        m_Constraint->AddRef();
    for (const char* c = text; *c; ++c)
        m_Text.push_back(static_cast<uint16_t>(*c));
    // The terminator is part of the vector because GetText passes the bare buffer on without a
    // length: "hi" is stored as three units.
    m_Text.push_back(0);
}

ScriptedSpeechPlatform::Result::~Result()
{
    if (m_Constraint)
        m_Constraint->Release();
    // Alternates are owned through references, so an alternate that led back to its own result
    // would keep both alive.
    for (Result* alternate : m_Alternates)
        alternate->Release();
}

uint32_t ScriptedSpeechPlatform::Result::Release()
{
    uint32_t left = --m_References;
    if (!left)
        delete this;
    return left;
}

HResult ScriptedSpeechPlatform::Result::GetConstraint(SpeechConstraint** constraint)
{
    *constraint = m_Constraint;
    // The caller receives a reference of its own. A result without a constraint is still a
    // success, with null.
    if (m_Constraint)
        m_Constraint->AddRef();
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Result::GetConfidence(int32_t* confidence)
{
    *confidence = m_Confidence;
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Result::GetText(PlatformString* text)
{
    // The wrapper lasts only for this call, so the caller is handed a duplicate.
    PlatformStringRef reference(m_Text.data());
    return WinRt::DuplicateString(reference.Get(), text);
}

// The result's semantic properties as the runtime hands them out: every key
// and value a new platform string.
class ScriptedSpeechPlatform::Result::Semantics : public SpeechSemantics
{
public:
    // Copies everything, so the object may outlive its result. Keys and value lists share an
    // index: one key with the values "x" and "y" gives a key count of 1 and a value count of 2 at
    // index 0.
    explicit Semantics(const Meanings& meanings)
    {
        for (const auto& meaning : meanings)
        {
            m_Keys.push_back(Units(meaning.first));
            m_Values.emplace_back();
            for (const std::string& value : meaning.second)
                m_Values.back().push_back(Units(value));
        }
    }
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override
    {
        uint32_t left = --m_References;
        if (!left)
            delete this;
        return left;
    }
    uint32_t GetKeyCount() override { return uint32_t(m_Keys.size()); }
    HResult GetKey(uint32_t index, PlatformString* key) override
    {
        if (index >= m_Keys.size())
            return kE_FAIL;
        PlatformStringRef reference(m_Keys[index].data());
        return WinRt::DuplicateString(reference.Get(), key);
    }
    uint32_t GetValueCount(uint32_t index) override
    {
        return index < m_Values.size() ? uint32_t(m_Values[index].size()) : 0;
    }
    // Writes at most capacity strings and still succeeds when more exist: with two values and a
    // capacity of 1, count is 1.
    HResult GetValues(uint32_t index, uint32_t capacity, PlatformString* values, uint32_t* count) override
    {
        *count = 0;
        if (index >= m_Values.size())
            return kE_FAIL;
        for (const auto& value : m_Values[index])
        {
            if (*count == capacity)
                break;
            PlatformStringRef reference(value.data());
            if (WinRt::DuplicateString(reference.Get(), &values[*count]) < 0)
                return kE_FAIL;
            // Counted only after the duplicate succeeded, so after a failure count still tells how
            // many strings the caller has received.
            ++*count;
        }
        return kS_OK;
    }

private:
    static std::vector<uint16_t> Units(const std::string& text)
    {
        std::vector<uint16_t> units(text.begin(), text.end());
        units.push_back(0);
        return units;
    }
    std::vector<std::vector<uint16_t>> m_Keys;
    std::vector<std::vector<std::vector<uint16_t>>> m_Values;
    std::atomic<uint32_t> m_References{1};
};

HResult ScriptedSpeechPlatform::Result::GetSemantics(SpeechSemantics** semantics)
{
    *semantics = m_Meanings.empty() ? nullptr : new Semantics(m_Meanings);
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Result::GetPhraseStart(int64_t* dateTime)
{
    *dateTime = 1000;
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Result::GetPhraseDuration(int64_t* timeSpan)
{
    *timeSpan = 500;
    return kS_OK;
}

// Hands out the alternates in the order they were added, up to the maximum, each with a reference
// the caller must release.
HResult ScriptedSpeechPlatform::Result::GetAlternates(uint32_t maximum, SpeechResult** alternates, uint32_t* count)
{
    *count = 0;
    for (Result* alternate : m_Alternates)
    {
        if (*count == maximum)
            break;
        alternate->AddRef();
        alternates[(*count)++] = alternate;
    }
    return kS_OK;
}

void ScriptedSpeechPlatform::Result::AddAlternate(Result* alternate)
{
    alternate->AddRef();
    m_Alternates.push_back(alternate);
}

ScriptedSpeechPlatform::Recognizer::~Recognizer()
{
    ClearConstraints();
    if (m_Session)
        m_Session->Release();
    // A newer recognizer may have taken the slot, and its pointer must stay. The platform is used
    // here, so it has to outlive its recognizers.
    if (m_Platform->GetRecognizer() == this)
        m_Platform->SetRecognizer(nullptr);
}

uint32_t ScriptedSpeechPlatform::Recognizer::Release()
{
    uint32_t left = --m_References;
    if (!left)
        delete this;
    return left;
}

HResult ScriptedSpeechPlatform::Recognizer::ClearConstraints()
{
    for (SpeechConstraint* c : m_Constraints)
        c->Release();
    m_Constraints.clear();
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::AppendConstraint(SpeechConstraint* constraint)
{
    // One reference per entry: a constraint appended twice is released twice by ClearConstraints.
    constraint->AddRef();
    m_Constraints.push_back(constraint);
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::CompileConstraints(SpeechSessionHandler* handler)
{
    m_Platform->Record("compile " + std::to_string(m_Constraints.size()));
    handler->AddRef();
    // Read now rather than in the task, so a test can set the status for a later compile without
    // changing this one.
    int32_t status = m_Platform->compileStatus.load();
    m_Platform->Later([handler, status] {
        handler->OnCompileCompleted(status);
        handler->Release();
    });
    return kS_OK;
}

// Shared by start, stop and pause. The completion goes to the handler passed with the request, not
// to the session handler, and the code is fixed when the request is made.
HResult ScriptedSpeechPlatform::Recognizer::Action(const char* name, SpeechSessionHandler* handler)
{
    m_Platform->Record(name);
    handler->AddRef();
    int32_t code = m_Platform->actionCode.load();
    m_Platform->Later([handler, code] {
        handler->OnActionCompleted(code);
        handler->Release();
    });
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::StartSession(SpeechSessionHandler* handler)
{
    return Action("start", handler);
}

HResult ScriptedSpeechPlatform::Recognizer::StopSession(SpeechSessionHandler* handler)
{
    return Action("stop", handler);
}

HResult ScriptedSpeechPlatform::Recognizer::PauseSession(SpeechSessionHandler* handler)
{
    return Action("pause", handler);
}

// Answers directly: there is no handler and nothing is queued.
HResult ScriptedSpeechPlatform::Recognizer::ResumeSession()
{
    m_Platform->Record("resume");
    return m_Platform->failResume.load() ? kE_FAIL : kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::AddSessionHandler(SpeechSessionHandler* handler, int64_t* token)
{
    // The new handler is referenced before the old one is released, so installing the same handler
    // again cannot destroy it. There is a single slot, hence the constant token.
    handler->AddRef();
    if (m_Session)
        m_Session->Release();
    m_Session = handler;
    *token = 1;
    return kS_OK;
}

// Events already queued keep their own reference, so a removed handler can still be called by
// them.
HResult ScriptedSpeechPlatform::Recognizer::RemoveSessionHandler(int64_t)
{
    if (m_Session)
        m_Session->Release();
    m_Session = nullptr;
    return kS_OK;
}

// The session is looked up now, not at delivery, and without one the result is ignored. The caller
// keeps its own reference on the result either way.
void ScriptedSpeechPlatform::Recognizer::Recognize(Result* result)
{
    SpeechSessionHandler* session = m_Session;
    if (!session)
        return;
    session->AddRef();
    result->AddRef();
    m_Platform->Later([session, result] {
        session->OnResultGenerated(result);
        result->Release();
        session->Release();
    });
}

SpeechSessionHandler* ScriptedSpeechPlatform::Recognizer::TakeSessionHandler()
{
    if (m_Session)
        m_Session->AddRef();
    return m_Session;
}

// Only reports the end; the handler stays installed and receives later events too.
void ScriptedSpeechPlatform::Recognizer::EndSession(int32_t status)
{
    SpeechSessionHandler* session = m_Session;
    if (!session)
        return;
    session->AddRef();
    m_Platform->Later([session, status] {
        session->OnSessionCompleted(status);
        session->Release();
    });
}

HResult ScriptedSpeechPlatform::Recognizer::GetEndSilenceTimeout(int64_t* units)
{
    *units = endSilence;
    return kS_OK;
}

// The time-outs are stored as given for a test to inspect, and no event depends on them.
HResult ScriptedSpeechPlatform::Recognizer::SetEndSilenceTimeout(int64_t units)
{
    endSilence = units;
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::GetInitialSilenceTimeout(int64_t* units)
{
    *units = initialSilence;
    return kS_OK;
}

HResult ScriptedSpeechPlatform::Recognizer::SetInitialSilenceTimeout(int64_t units)
{
    initialSilence = units;
    return kS_OK;
}

void ScriptedSpeechPlatform::Recognizer::Hypothesize(const char* text)
{
    SpeechSessionHandler* session = m_Session;
    if (!session)
        return;
    session->AddRef();
    // The copy includes the terminator, hence the extra 1, and travels inside the task because the
    // caller's text may be gone when the worker runs. The handler's string is valid only during
    // its call.
    std::vector<uint16_t> wide(text, text + std::strlen(text) + 1);
    m_Platform->Later([session, wide] {
        PlatformStringRef reference(wide.data());
        session->OnHypothesisGenerated(reference.Get());
        session->Release();
    });
}
