/*
 * Provides speech recognition with PocketSphinx behind the runtime's entry points. LoadCoreLibrary
 * checks the model files and offers Activate, which makes a Recognizer, and Factory, which hands
 * out static factories for constraints and grammar files. A Recognizer has one worker thread:
 * calls queue tasks for it, and between tasks it reads audio, feeds the decoder and reports to the
 * session handler. Constraints must be compiled before a session starts, because compiling makes
 * the decoder and selects its search. m_Lock guards the task queue and the session handler and is
 * not held while a task runs or audio is decoded.
 */
#include "platform/speech/PocketSphinxSpeechPlatform.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "platform/speech/PlatformStringVector.h"
#include "platform/speech/SpeechAudioInput.h"
#include "platform/speech/SpeechGrammarText.h"
#include "platform/speech/SpeechObjects.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/logmath.h>

#include <climits>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr MemoryCategory kSpeechCategory = MemoryCategory(90);
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
// 100-ns units of platform time spans per heard sample.
constexpr int64_t kUnitsPerSample = 10000000 / SpeechAudioInput::kSampleRate;
// Platform date-times count 100-ns units from 1601; the system clock from 1970.
constexpr int64_t kUnixEpochUnits = 116444736000000000ll;
// Samples read at a time: 100 ms.
constexpr int32_t kChunkSamples = 1600;
// Keyword spotting: a phrase is spotted when its score beats the phone loop's
// by a threshold that grows with its length: 1e-6 a phone, between 1e-15 and
// 1e-100, so that short words do not fire on every noise.
constexpr int kKeywordExponentPerPhone = 6;
constexpr int kKeywordExponentMin = 15;
constexpr int kKeywordExponentMax = 100;
// Alternates a result carries at most, as many as the phrase system takes.
constexpr size_t kMaxAlternates = 32;
constexpr int kMaxNbestWays = 256;

// Guards the model folder and recording path, which the setters change while a worker thread may
// be reading the folder for a compilation.
std::mutex g_SettingsLock;
std::string g_ModelFolder = "/usr/share/pocketsphinx/model/en-us";
std::string g_Recording;
// Keeps repeated loads from logging the same missing model again; SetSpeechModelFolder clears it
// so that a new folder gets its own message.
bool g_ToldMissing = false;
bool g_ToldMicrophone = false;

// The object starts with one reference, which belongs to the caller. Counted::Release and
// Recognizer::Delete free with this same category, so objects of those classes must be made here
// and not with plain new or on the stack.
template <typename T, typename... Args>
T* NewObject(Args&&... args)
{
    return new (AllocateTagged(sizeof(T), kSpeechCategory, 16, "", __LINE__)) T(std::forward<Args>(args)...);
}

// Adds reference counting to an interface. The count starts at 1, and the release that reaches 0
// destroys the object on whichever thread made it.
template <typename Interface>
class Counted : public Interface
{
public:
    uint32_t AddRef() override { return m_References.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (!left)
        {
            // The destructor is virtual, so this also runs the derived class's destructor, which
            // releases what the object holds, before the memory goes.
            this->~Counted();
            FreeTagged(this, kSpeechCategory);
        }
        return left;
    }

private:
    std::atomic<uint32_t> m_References{1};
};

// For the static factories: the counts are constants, so releasing one has no effect and callers
// can treat it like any counted object.
template <typename Interface>
class Unowned : public Interface
{
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// Compares a counted name with zero-terminated text. The loop stops at the end of the expected
// text, so a longer name does not read past it, and the final check refuses a name that is only
// the beginning of the expected one.
bool SameName(PlatformString name, const uint16_t* expected)
{
    uint32_t length = 0;
    const uint16_t* text = WinRt::GetStringBuffer(name, &length);
    if (!text)
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!expected[i] || text[i] != expected[i])
            return false;
    return expected[length] == 0;
}

// Turns counted UTF-16 into UTF-8 of one to four bytes a character. Length 0 gives an empty string
// without touching the text pointer.
std::string ToUtf8(const uint16_t* text, uint32_t length)
{
    std::string out;
    for (uint32_t i = 0; i < length; ++i)
    {
        uint32_t c = text[i];
        // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired surrogate falls through and is written as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

// Turns UTF-8 into zero-terminated UTF-16. The terminator is part of the vector, so data() can go
// straight to PlatformStringRef, which measures the text by looking for it.
std::vector<uint16_t> ToUtf16(const std::string& text)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i < text.size();)
    {
        uint8_t b = uint8_t(text[i]);
        uint32_t c = b;
        // The lead byte tells how many bytes follow, and its remaining bits start the value: E2 82
        // AC begins with 2, then becomes 0x82 and 0x20AC. A sequence cut off by the end of the
        // text stops early.
        size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
        ++i;
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            c = c << 6 | (uint8_t(text[i]) & 0x3F);
        // Values from 0x10000 up need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
        // D83D and DE00.
        if (c >= 0x10000)
        {
            out.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(uint16_t(c));
    }
    out.push_back(0);
    return out;
}

// ---- constraints and results ----

enum class ConstraintKind
{
    List,
    Grammar,
    Topic
};

// What the recognizer may hear. The factories fill the text fields before handing the object out;
// afterwards the worker thread reads them without a lock, so they must not change.
class Constraint : public Counted<SpeechConstraint>
{
public:
    explicit Constraint(ConstraintKind kind) : kind(kind) {}
    HResult SetEnabled(bool on) override
    {
        enabled.store(on);
        return kS_OK;
    }

    const ConstraintKind kind;
    // Atomic because the worker reads it when delivering a result. It is checked at delivery and
    // not at compilation, so switching a constraint on or off needs no new compilation.
    std::atomic<bool> enabled{true};
    // Lists: phrases as the decoder spells them.
    std::vector<std::string> phrases;
    // Grammars: the JSGF text, and the file's own text whose tags give meanings.
    std::string grammar;
    std::string source;
};

// Meanings of a grammar phrase, as the grammar's tags give them.
class Semantics : public Counted<SpeechSemantics>
{
public:
    explicit Semantics(const GrammarMeanings& meanings)
    {
        for (const auto& meaning : meanings)
        {
            // Keys and values are filled in step: the values at an index belong to the key at the
            // same index.
            m_Keys.push_back(ToUtf16(meaning.first));
            m_Values.emplace_back();
            for (const std::string& value : meaning.second)
                m_Values.back().push_back(ToUtf16(value));
        }
    }
    uint32_t GetKeyCount() override { return uint32_t(m_Keys.size()); }
    HResult GetKey(uint32_t index, PlatformString* key) override
    {
        if (index >= m_Keys.size())
            return kE_FAIL;
        // The reference points at this object's text and ends with the call; duplicating it gives
        // the caller a copy that outlives both.
        PlatformStringRef reference(m_Keys[index].data());
        return WinRt::DuplicateString(reference.Get(), key);
    }
    uint32_t GetValueCount(uint32_t index) override
    {
        return index < m_Values.size() ? uint32_t(m_Values[index].size()) : 0;
    }
    HResult GetValues(uint32_t index, uint32_t capacity, PlatformString* values, uint32_t* count) override
    {
        *count = 0;
        if (index >= m_Values.size())
            return kE_FAIL;
        for (const auto& value : m_Values[index])
        {
            // Values beyond the caller's room are left out without an error.
            if (*count == capacity)
                break;
            PlatformStringRef reference(value.data());
            HResult status = WinRt::DuplicateString(reference.Get(), &values[*count]);
            if (status != kS_OK)
            {
                // On failure the strings made so far are deleted and the count returns to 0, so
                // the caller has nothing to clean up.
                for (uint32_t i = 0; i < *count; ++i)
                    WinRt::DeleteString(values[i]);
                *count = 0;
                return status;
            }
            ++*count;
        }
        return kS_OK;
    }

private:
    std::vector<std::vector<uint16_t>> m_Keys;
    std::vector<std::vector<std::vector<uint16_t>>> m_Values;
};

// One recognised phrase. It holds references to its constraint, meanings and alternates until it
// is destroyed, and what its getters hand out carries a reference or copy of its own for the
// caller to release.
class Result : public Counted<SpeechResult>
{
public:
    Result(Constraint* constraint, int32_t confidence, const std::string& text, int64_t start, int64_t duration)
        : m_Constraint(constraint), m_Confidence(confidence), m_Text(ToUtf16(text)), m_Start(start),
          m_Duration(duration)
    {
        if (m_Constraint)
            m_Constraint->AddRef();
    }
    ~Result() override
    {
        if (m_Constraint)
            m_Constraint->Release();
        if (m_Semantics)
            m_Semantics->Release();
        for (Result* alternate : m_Alternates)
            alternate->Release();
    }
    // Takes the reference given.
    void SetSemantics(Semantics* semantics)
    {
        if (m_Semantics)
            m_Semantics->Release();
        m_Semantics = semantics;
    }
    // Takes the reference given.
    void AddAlternate(Result* alternate) { m_Alternates.push_back(alternate); }
    HResult GetConstraint(SpeechConstraint** constraint) override
    {
        *constraint = m_Constraint;
        if (m_Constraint)
            m_Constraint->AddRef();
        return kS_OK;
    }
    HResult GetConfidence(int32_t* confidence) override
    {
        *confidence = m_Confidence;
        return kS_OK;
    }
    HResult GetText(PlatformString* text) override
    {
        PlatformStringRef reference(m_Text.data());
        return WinRt::DuplicateString(reference.Get(), text);
    }
    // None for a phrase whose grammar's tags give no meaning.
    HResult GetSemantics(SpeechSemantics** semantics) override
    {
        *semantics = m_Semantics;
        if (m_Semantics)
            m_Semantics->AddRef();
        return kS_OK;
    }
    HResult GetPhraseStart(int64_t* dateTime) override
    {
        *dateTime = m_Start;
        return kS_OK;
    }
    HResult GetPhraseDuration(int64_t* timeSpan) override
    {
        *timeSpan = m_Duration;
        return kS_OK;
    }
    HResult GetAlternates(uint32_t maximum, SpeechResult** alternates, uint32_t* count) override
    {
        *count = 0;
        for (Result* alternate : m_Alternates)
        {
            if (*count == maximum)
                break;
            // Each alternate handed out gets its own reference, so it stays valid after this
            // result is released.
            alternate->AddRef();
            alternates[(*count)++] = alternate;
        }
        return kS_OK;
    }

private:
    Semantics* m_Semantics = nullptr;
    std::vector<Result*> m_Alternates;
    Constraint* m_Constraint;
    int32_t m_Confidence;
    std::vector<uint16_t> m_Text;
    int64_t m_Start;
    int64_t m_Duration;
};

// Lower case letters, digits and apostrophes; everything else separates words.
std::string DecoderPhrase(const std::string& text)
{
    // Turns "Open, the DOOR!" into "open the door". Phrase lists and the decoder's output both
    // pass through here, so the two can be compared as plain strings.
    std::string out;
    bool space = false;
    for (char c : text)
    {
        // Bytes from 0x80 up count as parts of words, so a UTF-8 letter is not split; their case
        // is left alone.
        bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || (uint8_t(c) & 0x80);
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
            word = true;
        }
        if (!word)
        {
            // A separator is only remembered and is written before the next word. Leading,
            // trailing and repeated separators therefore leave no extra spaces.
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// ---- the recognizer ----

std::string ModelFolder()
{
    // Returns a copy, so the caller can use the folder after the lock is gone.
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    return g_ModelFolder;
}

// Deleted with its last reference. That may be let go on its own thread (a
// completion handler's last reference held the owner of this recognizer);
// the thread then deletes it once the call returns instead of waiting for
// itself.
class Recognizer : public SpeechRecognizerObject
{
public:
    uint32_t AddRef() override { return m_References.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left)
            return left;
        // Here the release comes from inside a task or a handler call, whose code still uses the
        // object. The flag puts deletion off until Run regains control; it needs no lock, being
        // written and read only on the worker thread.
        if (std::this_thread::get_id() == m_Thread.get_id())
            m_DeleteOnThread = true;
        else
            Delete(this);
        return 0;
    }

    Recognizer()
    {
        {
            std::lock_guard<std::mutex> guard(g_SettingsLock);
            // The source is chosen once: a recording path set later affects only recognizers made
            // after it.
            m_Input = g_Recording.empty() ? NewMicrophoneInput() : NewRecordingInput(g_Recording.c_str());
        }
        // The thread starts last, because Run may at once use the lock, the queue and the input.
        m_Thread = std::thread([this] { Run(); });
    }

    static void Delete(Recognizer* recognizer)
    {
        recognizer->~Recognizer();
        FreeTagged(recognizer, kSpeechCategory);
    }

    ~Recognizer() override
    {
        // When the worker deletes the object itself, DeletedOnThread has already detached the
        // thread, so the join is skipped.
        if (m_Thread.joinable())
        {
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                m_Quit = true;
            }
            // After the quit flag is set, Run still empties the task queue before it returns, so
            // handlers waiting there are called during the join.
            m_Wake.notify_all();
            m_Thread.join();
        }
        // The worker no longer uses the object, so the remaining references, the decoder and the
        // input can go without the lock.
        for (Constraint* c : m_Constraints)
            c->Release();
        for (Constraint* c : m_Compiled)
            c->Release();
        if (m_Session)
            m_Session->Release();
        if (m_Decoder)
            ps_free(m_Decoder);
        DeleteSpeechAudioInput(m_Input);
    }

    HResult ClearConstraints() override
    {
        for (Constraint* c : m_Constraints)
            c->Release();
        m_Constraints.clear();
        return kS_OK;
    }

    // Only this platform's constraints come here: the program takes them from its factories.
    HResult AppendConstraint(SpeechConstraint* constraint) override
    {
        if (!constraint)
            return kE_FAIL;
        constraint->AddRef();
        m_Constraints.push_back(static_cast<Constraint*>(constraint));
        return kS_OK;
    }

    HResult CompileConstraints(SpeechSessionHandler* handler) override
    {
        // The worker gets its own list with its own references, so clearing or appending
        // constraints after this call does not disturb the compilation. Compile keeps those
        // references in m_Compiled until the next one.
        std::vector<Constraint*> constraints = m_Constraints;
        for (Constraint* c : constraints)
            c->AddRef();
        return Queue(handler, [this, constraints](SpeechSessionHandler* h) {
            int32_t status = Compile(constraints);
            h->OnCompileCompleted(status);
        });
    }

    HResult StartSession(SpeechSessionHandler* handler) override
    {
        return Queue(handler, [this](SpeechSessionHandler* h) { BeginSession(h); });
    }

    HResult StopSession(SpeechSessionHandler* handler) override
    {
        return Queue(handler, [this](SpeechSessionHandler* h) {
            // Read before EndSession clears it. Only the worker writes this flag, so the worker
            // can read it without the lock. The order for the handlers is: a last result, the
            // answer to the stop, then the end of the session, which is reported only if one was
            // active.
            bool active = m_SessionActive;
            EndSession(true);
            h->OnActionCompleted(1);
            if (active)
                SessionCompleted(0);
        });
    }

    HResult PauseSession(SpeechSessionHandler* handler) override
    {
        return Queue(handler, [this](SpeechSessionHandler* h) {
            PauseListening();
            h->OnActionCompleted(1);
        });
    }

    HResult ResumeSession() override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Only an active session can be resumed. The audio input is reopened on the worker thread,
        // when Listen finds no open utterance.
        if (!m_SessionActive)
            return kE_UNEXPECTED;
        m_Listening = true;
        m_Wake.notify_all();
        return kS_OK;
    }

    HResult AddSessionHandler(SpeechSessionHandler* handler, int64_t* token) override
    {
        if (!handler || !token)
            return kE_FAIL;
        handler->AddRef();
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Session)
            m_Session->Release();
        // There is one session handler at a time; a new one replaces the old, and the new token
        // makes the old token useless for removal.
        m_Session = handler;
        *token = ++m_Token;
        return kS_OK;
    }

    HResult RemoveSessionHandler(int64_t token) override
    {
        SpeechSessionHandler* gone = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            // A token of a replaced handler does nothing and still succeeds, so a late removal
            // cannot take away the newer handler.
            if (token != m_Token)
                return kS_OK;
            gone = m_Session;
            m_Session = nullptr;
        }
        // Released after the lock is given up, so code run by the handler's release does not find
        // the lock held.
        if (gone)
            gone->Release();
        return kS_OK;
    }

    HResult GetEndSilenceTimeout(int64_t* units) override
    {
        *units = m_EndSilence.load();
        return kS_OK;
    }
    HResult SetEndSilenceTimeout(int64_t units) override
    {
        if (units < 0)
            return kE_BOUNDS;
        m_EndSilence.store(units);
        return kS_OK;
    }
    HResult GetInitialSilenceTimeout(int64_t* units) override
    {
        *units = m_InitialSilence.load();
        return kS_OK;
    }
    HResult SetInitialSilenceTimeout(int64_t units) override
    {
        if (units < 0)
            return kE_BOUNDS;
        m_InitialSilence.store(units);
        return kS_OK;
    }

private:
    // The search the decoder is set to. None means that no compilation has succeeded with
    // something to hear, and a session then opens without listening.
    enum class Mode
    {
        None,
        Keywords,
        Grammar,
        Dictation
    };

    using Task = std::function<void(SpeechSessionHandler*)>;

    // Hands work to the worker thread and returns at once; success here means only that the task
    // was queued, and its outcome reaches the handler later. The handler is referenced until its
    // task has run.
    HResult Queue(SpeechSessionHandler* handler, Task task)
    {
        if (!handler)
            return kE_FAIL;
        handler->AddRef();
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Tasks.push_back([handler, task = std::move(task)] {
            task(handler);
            // This may be the handler's last reference and may release the recognizer with it,
            // which is why Run checks for deletion after each task.
            handler->Release();
        });
        m_Wake.notify_all();
        return kS_OK;
    }

    // The session handler, referenced for the caller; null when there is none.
    SpeechSessionHandler* TakeSession()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Session)
            m_Session->AddRef();
        return m_Session;
    }

    // The worker's loop: waiting tasks first, then quitting, then sleeping while not listening,
    // else one piece of audio. Tasks run in the order queued, so a start queued after a
    // compilation sees its result.
    void Run()
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        for (;;)
        {
            if (!m_Tasks.empty())
            {
                std::function<void()> task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
                // Tasks run without the lock, since they take it themselves and call handlers that
                // may queue more work.
                guard.unlock();
                task();
                // The lock is not held at this return, so the guard's destructor does not touch a
                // mutex that went with the object.
                if (DeletedOnThread())
                    return;
                guard.lock();
                continue;
            }
            if (m_Quit)
                return;
            if (!m_Listening)
            {
                m_Wake.wait(guard, [this] { return m_Quit || m_Listening || !m_Tasks.empty(); });
                continue;
            }
            // Listening goes on one piece at a time, so a task queued meanwhile, such as a stop,
            // runs after the present piece.
            guard.unlock();
            Listen();
            if (DeletedOnThread())
                return;
            guard.lock();
        }
    }

    // The last reference went on this thread: nothing may touch the object after.
    bool DeletedOnThread()
    {
        if (!m_DeleteOnThread)
            return false;
        // A thread cannot join itself, and destroying a joinable std::thread ends the program;
        // detaching first avoids both.
        m_Thread.detach();
        Delete(this);
        return true;
    }

    bool EnsureDecoder()
    {
        // The decoder is made at the first compilation and kept. A later change of the model
        // folder does not replace its acoustic model or dictionary. After a failure it stays null
        // and the next compilation tries again.
        if (m_Decoder)
            return true;
        std::string folder = ModelFolder();
        std::string hmm = folder + "/en-us";
        std::string dict = folder + "/cmudict-en-us.dict";
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(),
                                       "-logfn", "/dev/null", nullptr);
        if (!config)
            return false;
        m_Decoder = ps_init(config);
        // The decoder keeps its own reference to the configuration, so this one is given back
        // whether ps_init succeeded or not.
        cmd_ln_free_r(config);
        return m_Decoder != nullptr;
    }

    // The phones of the phrase's pronunciation; 0 when a word is not in the dictionary.
    int PhoneCount(const std::string& phrase)
    {
        int phones = 0;
        size_t at = 0;
        while (at < phrase.size())
        {
            size_t end = phrase.find(' ', at);
            if (end == std::string::npos)
                end = phrase.size();
            std::string word = phrase.substr(at, end - at);
            char* pronunciation = ps_lookup_word(m_Decoder, word.c_str());
            // A single unknown word makes the whole phrase unusable, whatever was counted before
            // it.
            if (!pronunciation)
                return 0;
            // Counts the groups between spaces: a pronunciation "HH AH L OW" gives 4.
            for (const char* p = pronunciation; *p;)
            {
                while (*p == ' ')
                    ++p;
                if (!*p)
                    break;
                ++phones;
                while (*p && *p != ' ')
                    ++p;
            }
            // The library allocates this string and leaves it to the caller, to be freed with its
            // own function.
            ckd_free(pronunciation);
            at = end + 1;
        }
        return phones;
    }

    // Worker thread: makes the search of the constraints; a recognition status.
    int32_t Compile(std::vector<Constraint*> constraints)
    {
        for (Constraint* c : m_Compiled)
            c->Release();
        m_Compiled = std::move(constraints);
        // The mode stays None and the spotted phrases stay empty until a search is set, so every
        // failure below leaves nothing to listen for. The phrases hold bare constraint pointers,
        // which are valid only as long as m_Compiled keeps the constraints.
        m_Mode = Mode::None;
        m_Spotted.clear();
        if (!EnsureDecoder())
            return 6;
        // PocketSphinx refuses to change its search in the middle of an utterance.
        if (m_UtteranceOpen)
        {
            ps_end_utt(m_Decoder);
            m_UtteranceOpen = false;
        }
        bool topic = false, grammar = false;
        for (Constraint* c : m_Compiled)
        {
            topic |= c->kind == ConstraintKind::Topic;
            grammar |= c->kind == ConstraintKind::Grammar;
        }
        // One search is active at a time: dictation wins over grammars, and grammars over plain
        // lists. Lists beside a grammar join it as alternatives; beside a dictation topic their
        // phrases are not given to the decoder.
        if (topic)
        {
            std::string lm = ModelFolder() + "/en-us.lm.bin";
            if (ps_set_lm_file(m_Decoder, "dictation", lm.c_str()) < 0 || ps_set_search(m_Decoder, "dictation") < 0)
                return 1;
            m_Mode = Mode::Dictation;
            return 0;
        }
        if (grammar)
        {
            std::string jsgf = JoinGrammars();
            if (jsgf.empty() || ps_set_jsgf_string(m_Decoder, "grammar", jsgf.c_str()) < 0 ||
                ps_set_search(m_Decoder, "grammar") < 0)
                return 3;
            m_Mode = Mode::Grammar;
            return 0;
        }
        std::string keywords;
        for (Constraint* c : m_Compiled)
            for (const std::string& phrase : c->phrases)
            {
                int phones = PhoneCount(phrase);
                if (phones <= 0)
                {
                    char text[400];
                    std::snprintf(text, sizeof(text),
                                  "The keyword \"%.300s\" has a word that the recogniser's dictionary does not hold",
                                  phrase.c_str());
                    LogMessage(text, 0, "", __LINE__, 0x200);
                    // One phrase with an unknown word fails the whole compilation, and the mode
                    // stays None.
                    return 3;
                }
                // A phrase of 4 phones gets 1e-24; one of 2 phones would get 1e-12 and is held at
                // 1e-15; one of 20 would get 1e-120 and is held at 1e-100.
                int exponent = phones * kKeywordExponentPerPhone;
                exponent = exponent < kKeywordExponentMin ? kKeywordExponentMin
                           : exponent > kKeywordExponentMax ? kKeywordExponentMax : exponent;
                keywords += phrase + " /1e-" + std::to_string(exponent) + "/\n";
                m_Spotted.push_back({phrase, c});
            }
        // With no phrases at all compilation still returns 0, but the mode stays None, so a
        // session will open and hear nothing.
        if (keywords.empty())
            return 0;
        // The keyword search takes its phrases from a file, one a line with its threshold. mkstemp
        // writes the unique name into this array, so it must be writable.
        char path[] = "/tmp/gannet-keywords-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return 6;
        bool written = write(fd, keywords.data(), keywords.size()) == ssize_t(keywords.size());
        close(fd);
        bool set = written && ps_set_kws(m_Decoder, "keywords", path) >= 0 && ps_set_search(m_Decoder, "keywords") >= 0;
        // The decoder reads the file while the search is being set, so it can be removed here on
        // success and failure alike.
        unlink(path);
        if (!set)
            return 3;
        m_Mode = Mode::Keywords;
        return 0;
    }

    // One grammar of every grammar's rules, each renamed apart, and every list's phrases.
    std::string JoinGrammars()
    {
        std::string body, top;
        int index = 0;
        // A list of "yes" and "no" followed by a grammar gives a top rule of the form ( yes | no )
        // | ( <root> ), where root is the rule name returned for that grammar.
        for (Constraint* c : m_Compiled)
        {
            std::string alternatives;
            if (c->kind == ConstraintKind::Grammar)
            {
                // The prefix carries the index, so rules with the same name in two grammars stay
                // apart. One grammar that cannot be rewritten empties the whole result, and
                // Compile then fails.
                std::string rules, root;
                if (!PrefixJsgfRules(c->grammar, "g" + std::to_string(index) + "_", &rules, &root))
                    return std::string();
                body += rules;
                alternatives = "<" + root + ">";
            }
            else
                for (const std::string& phrase : c->phrases)
                    alternatives += (alternatives.empty() ? "" : " | ") + phrase;
            // A list without phrases is left out, as an empty pair of brackets would not be a
            // valid alternative.
            if (alternatives.empty())
                continue;
            top += (top.empty() ? "" : " | ") + std::string("( ") + alternatives + " )";
            ++index;
        }
        if (top.empty())
            return std::string();
        return "#JSGF V1.0;\ngrammar gannet;\npublic <gannet_all> = " + top + ";\n" + body;
    }

    void BeginSession(SpeechSessionHandler* handler)
    {
        // A session starts after a compilation; with nothing to listen for it hears nothing.
        if (!m_Decoder)
        {
            handler->OnActionCompleted(kE_UNEXPECTED);
            return;
        }
        char why[256] = "";
        // The input opens before the session is marked active, so ResumeSession cannot start
        // listening on an input that failed to open.
        bool opened = m_Input->Open(why, sizeof(why));
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_SessionActive = opened;
            m_Listening = opened && m_Mode != Mode::None;
        }
        // The start is answered in the same way whether or not the input opened; a failure is
        // reported right after it as the end of the session.
        handler->OnActionCompleted(1);
        if (!opened)
        {
            SessionCompleted(10);
            return;
        }
        // Heard samples are the session's clock: phrase times and silence limits are worked out
        // from them, so they begin again at 0 with each session.
        m_Heard = 0;
        m_SpeechSeen = false;
        m_LastSpeech = 0;
        m_InSpeech = false;
        m_Hypothesis.clear();
        auto now = std::chrono::system_clock::now().time_since_epoch();
        // Microseconds times 10 are 100-ns units; adding the epoch's offset moves them from 1970
        // to 1601.
        m_SessionStart = kUnixEpochUnits + std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10;
        OpenUtterance();
    }

    void OpenUtterance()
    {
        if (!m_UtteranceOpen && m_Decoder && m_Mode != Mode::None)
            m_UtteranceOpen = ps_start_utt(m_Decoder) >= 0;
        // The decoder counts frames from the start of its utterance; this mark lets Span turn them
        // back into session time.
        m_UtteranceStart = m_Heard;
    }

    // Unlike EndSession, this leaves the session active and drops a phrase that was being spoken.
    // The closed utterance is also what tells Listen to reopen the input after a resume.
    void PauseListening()
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Listening = false;
        }
        if (m_UtteranceOpen)
        {
            ps_end_utt(m_Decoder);
            m_UtteranceOpen = false;
        }
        m_InSpeech = false;
        m_Input->Close();
    }

    // Ends listening; what was said before a stop still counts.
    void EndSession(bool deliver)
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Listening = false;
            m_SessionActive = false;
        }
        if (m_UtteranceOpen)
        {
            // The utterance is ended before delivery, so DeliverUtterance reads the decoder's
            // final words and not a partial guess.
            ps_end_utt(m_Decoder);
            m_UtteranceOpen = false;
            // Keywords are delivered as soon as they are spotted, so there is nothing left over to
            // deliver for them.
            if (deliver && m_Mode != Mode::Keywords && m_InSpeech)
                DeliverUtterance();
        }
        m_InSpeech = false;
        m_Input->Close();
    }

    void SessionCompleted(int32_t status)
    {
        // TakeSession adds a reference under the lock and the call is made outside it, so the
        // handler survives being removed by another thread meanwhile, and may itself call the
        // recognizer.
        if (SpeechSessionHandler* session = TakeSession())
        {
            session->OnSessionCompleted(status);
            session->Release();
        }
    }

    // Takes over the caller's reference and gives it back after the call, also when there is no
    // handler; a handler that keeps the result needs a reference of its own.
    void Post(Result* result)
    {
        if (SpeechSessionHandler* session = TakeSession())
        {
            session->OnResultGenerated(result);
            session->Release();
        }
        result->Release();
    }

    // Worker thread, while listening: hears one piece and decodes it.
    void Listen()
    {
        if (!m_UtteranceOpen)
        {
            // Resumed after a pause: the input was closed.
            char why[256] = "";
            if (!m_Input->Open(why, sizeof(why)))
            {
                EndSession(false);
                SessionCompleted(10);
                return;
            }
            OpenUtterance();
        }
        int16_t samples[kChunkSamples];
        int32_t count = m_Input->Read(samples, kChunkSamples);
        // A failed read ends the session, but speech heard until then is still delivered before
        // the end is reported.
        if (count < 0)
        {
            EndSession(true);
            SessionCompleted(10);
            return;
        }
        // Nothing has arrived yet; returning lets Run look at its tasks before the next try.
        if (count == 0)
            return;
        // The count is in samples, not bytes. The two flags ask for the search to run now and say
        // that this is a piece and not the whole utterance.
        ps_process_raw(m_Decoder, samples, size_t(count), FALSE, FALSE);
        m_Heard += count;
        bool speech = ps_get_in_speech(m_Decoder) != 0;
        if (m_Mode == Mode::Keywords)
        {
            int32_t score = 0;
            const char* hypothesis = ps_get_hyp(m_Decoder, &score);
            if (hypothesis && *hypothesis)
                DeliverKeyword(hypothesis);
            // Spotting ends here: neither the end of speech nor the silence limits play a part in
            // it.
            return;
        }
        if (speech)
        {
            m_InSpeech = true;
            m_SpeechSeen = true;
            m_LastSpeech = m_Heard;
            if (m_Mode == Mode::Dictation)
                Hypothesize();
        }
        else if (m_InSpeech)
        {
            // The change from speech to silence ends a phrase. The next utterance opens only after
            // delivery, because delivery still reads the finished one from the decoder.
            ps_end_utt(m_Decoder);
            m_UtteranceOpen = false;
            DeliverUtterance();
            m_InSpeech = false;
            OpenUtterance();
        }
        if (m_Mode == Mode::Dictation && TimedOut())
        {
            EndSession(true);
            SessionCompleted(7);
        }
    }

    bool TimedOut() const
    {
        // With 1600 samples to 100 ms, a sample is 625 units. The default 50000000 is then 80000
        // samples, and since the limit must be exceeded, 50 full pieces do not time out and the
        // 51st does. A limit of 0 switches its check off.
        int64_t initial = m_InitialSilence.load(), end = m_EndSilence.load();
        if (!m_SpeechSeen)
            return initial > 0 && m_Heard * kUnitsPerSample > initial;
        // Once speech has been heard the closing limit counts from its last piece, and not while
        // speech is still going on.
        return !m_InSpeech && end > 0 && (m_Heard - m_LastSpeech) * kUnitsPerSample > end;
    }

    void Hypothesize()
    {
        int32_t score = 0;
        const char* text = ps_get_hyp(m_Decoder, &score);
        // The decoder repeats its guess with every piece; only text that differs from the last one
        // is passed on.
        if (!text || !*text || m_Hypothesis == text)
            return;
        m_Hypothesis = text;
        SpeechSessionHandler* session = TakeSession();
        if (!session)
            return;
        // The handler gets a reference to this local text, so it must duplicate the string to keep
        // it beyond the call.
        std::vector<uint16_t> wide = ToUtf16(m_Hypothesis);
        PlatformStringRef reference(wide.data());
        if (reference.GetStatus() >= 0)
            session->OnHypothesisGenerated(reference.Get());
        session->Release();
    }

    // Where the words of the utterance lie, and the probability the decoder
    // gives the last spotted phrase (keyword spotting).
    double Span(int64_t* start, int64_t* duration)
    {
        int first = -1, last = -1;
        int32 probability = 0;
        // The loop runs to the end, where ps_seg_next frees the iterator. It leaves the first
        // segment's start frame, the last one's end frame and the last one's probability.
        for (ps_seg_t* seg = ps_seg_iter(m_Decoder); seg; seg = ps_seg_next(seg))
        {
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            if (first < 0)
                first = sf;
            last = ef;
            int32 acoustic = 0, language = 0, backoff = 0;
            probability = ps_seg_prob(seg, &acoustic, &language, &backoff);
        }
        // Frames are 10 ms apart and counted from the utterance's start.
        int64_t from = m_UtteranceStart * kUnitsPerSample + int64_t(first < 0 ? 0 : first) * 100000;
        *start = m_SessionStart + from;
        *duration = first < 0 ? 0 : int64_t(last - first + 1) * 100000;
        // The decoder's probabilities are logarithms in its own base; its logmath object turns
        // them into values up to 1.
        logmath_t* math = ps_get_logmath(m_Decoder);
        return math ? logmath_exp(math, probability) : 0.0;
    }

    static int32_t ConfidenceOf(double probability)
    {
        // A smaller number means more confidence: 0.9 gives 0, 0.6 gives 1, 0.3 gives 2 and 0.1
        // gives 3.
        return probability >= 0.8 ? 0 : probability >= 0.5 ? 1 : probability >= 0.2 ? 2 : 3;
    }

    void DeliverKeyword(const char* hypothesis)
    {
        // The decoder names the phrases it spotted, the last one last.
        std::string text = DecoderPhrase(hypothesis);
        // Takes the longest phrase that the text ends with: with "door" and "open the door" both
        // listed, a text ending in "open the door" gives the longer one.
        const Spotted* best = nullptr;
        for (const Spotted& s : m_Spotted)
            if (text.size() >= s.phrase.size() && text.compare(text.size() - s.phrase.size(), s.phrase.size(), s.phrase) == 0 &&
                (!best || s.phrase.size() > best->phrase.size()))
                best = &s;
        // With an utterance that began at sample 16000 and segments over frames 20 to 59, the
        // start is 16000 * 625 + 20 * 100000 = 12000000 units into the session, and the duration
        // 40 * 100000 = 4000000.
        int64_t start = 0, duration = 0;
        double probability = Span(&start, &duration);
        // A new utterance starts with no detections, so the phrase is not reported again with the
        // next piece. It is restarted even when the phrase matched nothing or its constraint is
        // disabled.
        ps_end_utt(m_Decoder);
        m_UtteranceOpen = false;
        if (best && best->constraint->enabled.load())
            Post(NewObject<Result>(best->constraint, ConfidenceOf(probability), best->phrase, start, duration));
        OpenUtterance();
    }

    void DeliverUtterance()
    {
        int32_t score = 0;
        const char* hypothesis = ps_get_hyp(m_Decoder, &score);
        // Speech in which the decoder found no words gives no result.
        if (!hypothesis || !*hypothesis)
            return;
        // The text is copied because the string belongs to the decoder. Clearing the last guess
        // lets the next phrase report the same words as a new hypothesis.
        std::string text = DecoderPhrase(hypothesis);
        m_Hypothesis.clear();
        int64_t start = 0, duration = 0;
        // Only the times are used here; the confidence comes from the whole utterance's
        // probability below, not from its last segment.
        Span(&start, &duration);
        double probability = 0.0;
        if (logmath_t* math = ps_get_logmath(m_Decoder))
            probability = logmath_exp(math, ps_get_prob(m_Decoder));
        Result* result = MakeResult(text, ConfidenceOf(probability), start, duration);
        // The constraint that owns the phrase is disabled, so its alternates are not reported
        // either.
        if (!result)
            return;
        // The decoder's next best ways through the grammar become the result's
        // alternates, each as likely as its path score says against the best.
        if (m_Mode == Mode::Grammar)
        {
            logmath_t* math = ps_get_logmath(m_Decoder);
            // Starts with the result's own words, so a path that repeats them does not become an
            // alternate.
            std::vector<std::string> seen{text};
            int32_t bestScore = 0;
            bool first = true;
            int ways = 0;
            for (ps_nbest_t* n = ps_nbest(m_Decoder); n; n = ps_nbest_next(n))
            {
                // The list repeats words that differ only in silences and fillers.
                if (seen.size() > kMaxAlternates || ++ways > kMaxNbestWays)
                {
                    ps_nbest_free(n);
                    break;
                }
                int32_t pathScore = 0;
                const char* said = ps_nbest_hyp(n, &pathScore);
                if (first)
                    bestScore = pathScore;
                first = false;
                std::string words = said ? DecoderPhrase(said) : std::string();
                bool repeated = words.empty();
                for (const std::string& w : seen)
                    repeated |= w == words;
                if (repeated)
                    continue;
                seen.push_back(words);
                // The difference of two log scores is a ratio: a path half as likely as the first,
                // under a best probability of 0.9, gets 0.45 and so confidence 2. The ratio is
                // capped at 1 and the larger number is taken, so no alternate looks surer than the
                // result.
                double likelihood = math ? logmath_exp(math, pathScore - bestScore) : 0.0;
                int32_t confidence = std::max(ConfidenceOf(probability * std::min(likelihood, 1.0)),
                                              ConfidenceOf(probability));
                if (Result* alternate = MakeResult(words, confidence, start, duration))
                    result->AddAlternate(alternate);
            }
        }
        Post(result);
    }

    // A result for the words, from the constraint that says them: a list with
    // the phrase, else a grammar whose file says them (with the meanings its
    // tags give), else the first grammar or dictation. Null when that
    // constraint is disabled.
    Result* MakeResult(const std::string& text, int32_t confidence, int64_t start, int64_t duration)
    {
        Constraint* owner = nullptr;
        GrammarMeanings meanings;
        // Both sides went through DecoderPhrase, so equal phrases match exactly; the first list
        // with the phrase wins.
        for (Constraint* c : m_Compiled)
            if (c->kind == ConstraintKind::List)
                for (const std::string& phrase : c->phrases)
                    if (phrase == text && !owner)
                        owner = c;
        // The match runs against the grammar file's own text, since that is where the tags are,
        // and it is tried only while no owner is found.
        for (Constraint* c : m_Compiled)
            if (!owner && c->kind == ConstraintKind::Grammar && MatchGrammarPhrase(c->source, text, &meanings))
                owner = c;
        for (Constraint* c : m_Compiled)
            if (!owner && c->kind != ConstraintKind::List)
                owner = c;
        // The owner is settled before its switch is looked at: a phrase of a disabled constraint
        // is dropped and not passed to another one that would also accept it.
        if (owner && !owner->enabled.load())
            return nullptr;
        Result* result = NewObject<Result>(owner, confidence, text, start, duration);
        if (!meanings.empty())
            result->SetSemantics(NewObject<Semantics>(meanings));
        return result;
    }

    // Ties a phrase given to the keyword search to its constraint, because the decoder reports
    // only text. The pointer holds no reference of its own.
    struct Spotted
    {
        std::string phrase;
        Constraint* constraint;
    };

    std::atomic<uint32_t> m_References{1};
    bool m_DeleteOnThread = false;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
    bool m_Quit = false;
    bool m_Listening = false;
    bool m_SessionActive = false;
    SpeechSessionHandler* m_Session = nullptr;
    // The first handler gets token 1, so 0 does not belong to any handler.
    int64_t m_Token = 0;
    std::thread m_Thread;

    // Main thread.
    std::vector<Constraint*> m_Constraints;

    // Worker thread.
    ps_decoder_t* m_Decoder = nullptr;
    Mode m_Mode = Mode::None;
    // Holds a reference to each constraint of the last compilation, which m_Spotted and the
    // results made from it rely on.
    std::vector<Constraint*> m_Compiled;
    std::vector<Spotted> m_Spotted;
    SpeechAudioInput* m_Input = nullptr;
    // True between a successful ps_start_utt and its ps_end_utt; the code tests it so that neither
    // is called twice in a row.
    bool m_UtteranceOpen = false;
    bool m_InSpeech = false;
    bool m_SpeechSeen = false;
    int64_t m_Heard = 0;
    int64_t m_LastSpeech = 0;
    int64_t m_UtteranceStart = 0;
    int64_t m_SessionStart = 0;
    std::string m_Hypothesis;

    // Dictation defaults: five seconds to begin speaking, twenty of silence to end.
    std::atomic<int64_t> m_InitialSilence{50000000};
    // Atomic, as the setters may run on another thread while the worker checks the limits.
    std::atomic<int64_t> m_EndSilence{200000000};
};

// ---- factories ----

class ListFactory : public Unowned<SpeechListConstraintFactory>
{
public:
    HResult Create(PlatformStringVector* phrases, SpeechConstraint** constraint) override
    {
        if (!constraint)
            return kE_FAIL;
        *constraint = nullptr;
        // An empty list is refused here, but a list whose phrases all turn out to be empty is
        // still made, without any phrases.
        if (!phrases || phrases->GetSize() == 0)
            return kE_BOUNDS;
        auto* made = NewObject<Constraint>(ConstraintKind::List);
        for (uint32_t i = 0; i < phrases->GetSize(); ++i)
        {
            PlatformString item = nullptr;
            if (phrases->GetAt(i, &item) < 0)
            {
                made->Release();
                return kE_FAIL;
            }
            uint32_t length = 0;
            const uint16_t* text = WinRt::GetStringBuffer(item, &length);
            std::string phrase = DecoderPhrase(ToUtf8(text, text ? length : 0));
            // GetAt handed out a duplicate, so it is deleted once its text has been copied.
            WinRt::DeleteString(item);
            if (!phrase.empty())
                made->phrases.push_back(phrase);
        }
        *constraint = made;
        return kS_OK;
    }
};
ListFactory g_ListFactory;

class TopicFactory : public Unowned<SpeechTopicConstraintFactory>
{
public:
    HResult Create(int32_t, PlatformString, SpeechConstraint** constraint) override
    {
        if (!constraint)
            return kE_FAIL;
        *constraint = NewObject<Constraint>(ConstraintKind::Topic);
        return kS_OK;
    }
};
TopicFactory g_TopicFactory;

class GrammarFile : public Counted<SpeechObject>
{
public:
    std::string text;
    // The folder the file is in, which the files it refers to are read from.
    std::string folder;
};

// Appends to the text given and does not clear it; false means that the file could not be opened.
bool ReadWholeFile(const std::string& path, std::string* text)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0)
        text->append(block, n);
    std::fclose(file);
    return true;
}

// Opening a file reads it at once; the operation has ended when it is handed out.
class OpenFileOperation : public Counted<SpeechAsyncOperation>
{
public:
    explicit OpenFileOperation(const std::string& path)
    {
        std::string text;
        // A file that cannot be read leaves m_File null, and the status, result and error code are
        // all worked out from that.
        if (!ReadWholeFile(path, &text))
            return;
        m_File = NewObject<GrammarFile>();
        m_File->text = std::move(text);
        size_t slash = path.rfind('/');
        // "/a/b.xml" gives "/a/"; a bare file name gives ".", to which the grammar factory adds
        // the slash.
        m_File->folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    }
    ~OpenFileOperation() override
    {
        if (m_File)
            m_File->Release();
    }
    HResult SetCompleted(SpeechAsyncCompletion* handler) override
    {
        if (!handler)
            return kE_FAIL;
        // The work is already done, so the handler is called before this function returns.
        handler->OnCompleted(this, m_File ? 1 : 3);
        return kS_OK;
    }
    HResult GetResults(SpeechObject** result) override
    {
        *result = m_File;
        if (!m_File)
            return kE_FAIL;
        m_File->AddRef();
        return kS_OK;
    }
    HResult GetErrorCode(HResult* error) override
    {
        // The system's code for a file that is not found.
        *error = m_File ? kS_OK : static_cast<HResult>(0x80070002);
        return kS_OK;
    }

private:
    GrammarFile* m_File = nullptr;
};

class StorageFactory : public Unowned<SpeechStorageFileFactory>
{
public:
    HResult GetFileFromPath(PlatformString path, SpeechAsyncOperation** operation) override
    {
        if (!operation)
            return kE_FAIL;
        uint32_t length = 0;
        const uint16_t* text = WinRt::GetStringBuffer(path, &length);
        *operation = NewObject<OpenFileOperation>(ToUtf8(text, text ? length : 0));
        return kS_OK;
    }
};
StorageFactory g_StorageFactory;

class GrammarFactory : public Unowned<SpeechGrammarConstraintFactory>
{
public:
    // The file comes from this platform's storage service.
    HResult Create(SpeechObject* file, SpeechConstraint** constraint) override
    {
        if (!constraint)
            return kE_FAIL;
        *constraint = nullptr;
        if (!file)
            return kE_FAIL;
        const GrammarFile* grammar = static_cast<GrammarFile*>(file);
        // Rules of other files come only from the grammar's folder and below it.
        const std::string folder = grammar->folder.empty() || grammar->folder.back() == '/' ? grammar->folder
                                                                                            : grammar->folder + "/";
        std::string whole, jsgf;
        auto read = [&](const std::string& name, std::string* text) {
            // A link must not lead out of the folder either.
            char base[PATH_MAX], full[PATH_MAX];
            // realpath resolves links and ".." in both paths, so the comparison below is between
            // real locations. It fails for a path that does not exist, and the reference is then
            // refused.
            if (!realpath(folder.c_str(), base) || !realpath((folder + name).c_str(), full))
                return false;
            size_t length = std::strlen(base);
            // Matching the beginning is not enough: with the folder "/data/g", the file
            // "/data/gx/a" begins the same but has an x where the slash must be. The second test
            // covers the root folder, whose path itself ends in a slash.
            bool inside = std::strncmp(full, base, length) == 0 && (full[length] == '/' || base[length - 1] == '/');
            return inside && ReadWholeFile(full, text);
        };
        if (!ResolveGrammarReferences(grammar->text, read, &whole) || !GrammarTextToJsgf(whole, &jsgf))
            return static_cast<HResult>(0x8004503A); // the grammar cannot be read
        auto* made = NewObject<Constraint>(ConstraintKind::Grammar);
        made->grammar = std::move(jsgf);
        // The resolved text is kept beside the JSGF, so MakeResult can look up a phrase's meanings
        // in it.
        made->source = std::move(whole);
        *constraint = made;
        return kS_OK;
    }
};
GrammarFactory g_GrammarFactory;

HResult Activate(PlatformString name, void** instance)
{
    if (!instance)
        return kE_FAIL;
    *instance = nullptr;
    if (!SameName(name, kSpeechRecognizerClassName))
        return kClassNotRegistered;
    *instance = static_cast<SpeechRecognizerObject*>(NewObject<Recognizer>());
    return kS_OK;
}

HResult Factory(PlatformString name, const RuntimeGuid& id, void** factory)
{
    if (!factory)
        return kE_FAIL;
    *factory = nullptr;
    // The class name and the interface id must both match. The factories are static and ignore
    // counting, so no reference is added here.
    if (SameName(name, kListConstraintClassName) && GuidEquals(id, kListConstraintFactoryId))
        *factory = static_cast<SpeechListConstraintFactory*>(&g_ListFactory);
    else if (SameName(name, kTopicConstraintClassName) && GuidEquals(id, kTopicConstraintFactoryId))
        *factory = static_cast<SpeechTopicConstraintFactory*>(&g_TopicFactory);
    else if (SameName(name, kGrammarConstraintClassName) && GuidEquals(id, kGrammarConstraintFactoryId))
        *factory = static_cast<SpeechGrammarConstraintFactory*>(&g_GrammarFactory);
    else if (SameName(name, kStorageFileClassName) && GuidEquals(id, kStorageFileFactoryId))
        *factory = static_cast<SpeechStorageFileFactory*>(&g_StorageFactory);
    else
        return kClassNotRegistered;
    return kS_OK;
}

HResult Initialize(int32_t)
{
    return kS_OK;
}

// Does nothing, but must be offered: InitWinRt calls initialize only when both functions are
// there.
void Uninitialize() {}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

PocketSphinxSpeechPlatform g_Platform;

} // namespace

bool PocketSphinxSpeechPlatform::LoadCoreLibrary(WinRtEntryPoints& entries)
{
    std::string folder = ModelFolder();
    // All three files are checked before any entry is filled, so one missing file leaves
    // activation unavailable, even if dictation would not be used.
    const char* parts[] = {"/en-us/mdef", "/cmudict-en-us.dict", "/en-us.lm.bin"};
    for (const char* part : parts)
        if (!Exists(folder + part))
        {
            if (!g_ToldMissing)
            {
                char text[600];
                std::snprintf(text, sizeof(text),
                              "Speech recognition is not available: the recogniser's models are missing (%s%s)",
                              folder.c_str(), part);
                LogMessage(text, 0, "", __LINE__, 4);
                g_ToldMissing = true;
            }
            return false;
        }
    bool recording;
    {
        std::lock_guard<std::mutex> guard(g_SettingsLock);
        recording = !g_Recording.empty();
    }
    char why[256] = "";
    // A missing microphone is only logged and the library still loads; a session then ends when
    // its input fails to open. With a recording set, no microphone is probed.
    if (!recording && !g_ToldMicrophone && !ProbeMicrophone(why, sizeof(why)))
    {
        char text[400];
        std::snprintf(text, sizeof(text), "Speech recognition has no microphone to hear from: %s", why);
        LogMessage(text, 0, "", __LINE__, 4);
        g_ToldMicrophone = true;
    }
    entries.coreLibrary = this;
    entries.initialize = &Initialize;
    entries.uninitialize = &Uninitialize;
    entries.activateInstance = &Activate;
    entries.getActivationFactory = &Factory;
    return true;
}

bool PocketSphinxSpeechPlatform::LoadStringLibrary(WinRtEntryPoints& entries)
{
    FillBuiltinStringEntryPoints(entries);
    return true;
}

SpeechPlatform* GetSystemSpeechPlatform()
{
    return &g_Platform;
}

void SetSpeechAudioRecording(const char* path)
{
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    // Null goes back to the microphone. Existing recognizers keep the input they were made with.
    g_Recording = path ? path : "";
}

void SetSpeechModelFolder(const char* folder)
{
    std::lock_guard<std::mutex> guard(g_SettingsLock);
    // Read at the next library load or compilation; a decoder that already exists takes only its
    // dictation language model from the new folder.
    g_ModelFolder = folder ? folder : "";
    g_ToldMissing = false;
}
