#pragma once

#include "platform/speech/PlatformRuntime.h"

#include <cstdint>

class PlatformStringVector;

// The speech-recognition objects of the platform runtime, as this program
// uses them. Every object is reference counted; whoever receives one through
// an out parameter owns a reference.
class SpeechObject
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~SpeechObject() = default;
};

class SpeechConstraint : public SpeechObject
{
public:
    virtual HResult SetEnabled(bool enabled) = 0;
};

// The semantic interpretation of a result: keys with lists of values.
class SpeechSemantics : public SpeechObject
{
public:
    virtual uint32_t GetKeyCount() = 0;
    virtual HResult GetKey(uint32_t index, PlatformString* key) = 0;
    virtual uint32_t GetValueCount(uint32_t index) = 0;
    // Fills up to capacity values (bulk read).
    virtual HResult GetValues(uint32_t index, uint32_t capacity, PlatformString* values, uint32_t* count) = 0;
};

class SpeechResult : public SpeechObject
{
public:
    // Null constraint when the result has none.
    virtual HResult GetConstraint(SpeechConstraint** constraint) = 0;
    // 0 high, 1 medium, 2 low, 3 rejected.
    virtual HResult GetConfidence(int32_t* confidence) = 0;
    virtual HResult GetText(PlatformString* text) = 0;
    virtual HResult GetSemantics(SpeechSemantics** semantics) = 0;
    virtual HResult GetPhraseStart(int64_t* dateTime) = 0;
    virtual HResult GetPhraseDuration(int64_t* timeSpan) = 0;
    virtual HResult GetAlternates(uint32_t maximum, SpeechResult** alternates, uint32_t* count) = 0;
};

// What a recognizer's session reports, on platform threads. Action codes are
// the asynchronous statuses of start, pause and stop (negative on failure);
// recognition statuses are the platform's (0 success .. 10 microphone unavailable).
class SpeechSessionHandler : public SpeechObject
{
public:
    virtual void OnActionCompleted(int32_t code) = 0;
    virtual void OnCompileCompleted(int32_t recognitionStatus) = 0;
    virtual void OnSessionCompleted(int32_t recognitionStatus) = 0;
    virtual void OnResultGenerated(SpeechResult* result) = 0;
    // Text heard so far, while the user speaks; the text belongs to the caller.
    virtual void OnHypothesisGenerated(PlatformString text) = 0;
};

// A platform speech recognizer with its constraint list and its continuous session.
class SpeechRecognizerObject : public SpeechObject
{
public:
    virtual HResult ClearConstraints() = 0;
    virtual HResult AppendConstraint(SpeechConstraint* constraint) = 0;
    // Completes through handler->OnCompileCompleted.
    virtual HResult CompileConstraints(SpeechSessionHandler* handler) = 0;
    // Each completes through handler->OnActionCompleted.
    virtual HResult StartSession(SpeechSessionHandler* handler) = 0;
    virtual HResult StopSession(SpeechSessionHandler* handler) = 0;
    virtual HResult PauseSession(SpeechSessionHandler* handler) = 0;
    // Synchronous.
    virtual HResult ResumeSession() = 0;
    // Session-completed, result-generated and hypothesis events.
    virtual HResult AddSessionHandler(SpeechSessionHandler* handler, int64_t* token) = 0;
    virtual HResult RemoveSessionHandler(int64_t token) = 0;
    // Time-outs in 100-ns units: the session's end silence and the recognizer's initial silence.
    virtual HResult GetEndSilenceTimeout(int64_t* units) = 0;
    virtual HResult SetEndSilenceTimeout(int64_t units) = 0;
    virtual HResult GetInitialSilenceTimeout(int64_t* units) = 0;
    virtual HResult SetInitialSilenceTimeout(int64_t units) = 0;
};

// The activation factory of the list-constraint class.
class SpeechListConstraintFactory : public SpeechObject
{
public:
    virtual HResult Create(PlatformStringVector* phrases, SpeechConstraint** constraint) = 0;
};

// An asynchronous platform operation that produces an object.
class SpeechAsyncOperation;
class SpeechAsyncCompletion : public SpeechObject
{
public:
    // asyncStatus 1 is completed; platform threads.
    virtual void OnCompleted(SpeechAsyncOperation* operation, int32_t asyncStatus) = 0;
};

class SpeechAsyncOperation : public SpeechObject
{
public:
    // The handler is referenced and called once the operation ends (at once when it has).
    virtual HResult SetCompleted(SpeechAsyncCompletion* handler) = 0;
    // The produced object, referenced for the caller.
    virtual HResult GetResults(SpeechObject** result) = 0;
    virtual HResult GetErrorCode(HResult* error) = 0;
};

// The storage-file service: opens a file by path.
class SpeechStorageFileFactory : public SpeechObject
{
public:
    virtual HResult GetFileFromPath(PlatformString path, SpeechAsyncOperation** operation) = 0;
};

// The activation factory of the grammar-file constraint class.
class SpeechGrammarConstraintFactory : public SpeechObject
{
public:
    virtual HResult Create(SpeechObject* file, SpeechConstraint** constraint) = 0;
};

// The activation factory of the topic-constraint class (free dictation).
class SpeechTopicConstraintFactory : public SpeechObject
{
public:
    virtual HResult Create(int32_t scenario, PlatformString topicHint, SpeechConstraint** constraint) = 0;
};

// Class names and interface identifiers the program activates by.
extern const uint16_t kSpeechRecognizerClassName[];
extern const uint16_t kListConstraintClassName[];
extern const uint16_t kTopicConstraintClassName[];
extern const uint16_t kGrammarConstraintClassName[];
extern const uint16_t kStorageFileClassName[];
constexpr RuntimeGuid kGrammarConstraintFactoryId{0x1B6E08D3, 0x4E27A9C1, 0xB05F3D72, 0x8A4C91E6};
constexpr RuntimeGuid kStorageFileFactoryId{0x6D21F7B0, 0x49C8E3A5, 0x973B0C4D, 0x2E5A86F1};
constexpr RuntimeGuid kTopicConstraintFactoryId{0x5A90C2E4, 0x47B1D036, 0x9C2F6E18, 0x0D73A5B9};
constexpr RuntimeGuid kListConstraintFactoryId{0x3F3B7D1A, 0x4C6E9B20, 0x8E1D2A55, 0x61C0F4B7};
