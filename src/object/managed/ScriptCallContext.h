#pragma once

#include "object/managed/ScriptClasses.h"

#include <cstdint>

// Mode bits of the errors a validated call reports.
constexpr uint32_t kScriptCallErrorMode = 1;
constexpr int kScriptCallLogLine = 0x1b3;

// One call from native code into a managed method, built on the caller's
// stack: the method, its target and up to kMaxArguments arguments with their
// kinds. Value arguments live in the inline slots and the runtime reads them
// through the pointer array, so a call allocates nothing of its own.
class ScriptCallContext
{
public:
    static constexpr int kMaxArguments = 12;

    enum ArgumentKind : int32_t
    {
        kBool = 0,
        kInt32 = 1,
        kFloat = 2,
        kString = 4,
        kObject = 5,
        kArgPointer = 6,
        kArray = 7,
        kEnum = 8,
        kInt64 = 9,
        kPointerValue = 10,
        kReference = 12,
    };

    explicit ScriptCallContext(ScriptMethodRef method);
    static ScriptCallContext ScriptCallContextOnTarget(ScriptObject* target, ScriptMethodRef method);
    // The method of the object's class (any parameter count), on the object.
    static ScriptCallContext ForObjectMethod(ScriptObject* object, const char* methodName);
    // A static call of the named class's method.
    static ScriptCallContext ForNamedMethod(const char* assembly, const char* nameSpace, const char* className,
                                            const char* methodName);

    void ClearArguments();
    void* const* ArgumentPointers() const { return m_Arguments; }
    int32_t ArgumentCount() const { return m_Count; }
    int32_t ArgumentKind(int32_t index) const { return m_Kinds[index]; }
    ScriptMethodRef Method() const { return ScriptMethodRef{m_Method, m_HasThis != 0}; }
    // True once a push was refused: such a context calls nothing.
    bool Failed() const { return m_Failed; }

    void SetTarget(ScriptObject* target) { m_Target = target; }
    // Used when the target is null: the address of an unboxed value, for
    // methods of value types.
    void SetAlternativeTarget(void* target) { m_AlternativeTarget = target; }
    void SetLogContext(int32_t instanceId) { m_LogContext = instanceId; }
    void SetLogExceptions(bool log) { m_LogExceptions = log ? 1 : 0; }

    void PushBool(bool value);
    void PushValue(int32_t value);
    void PushFloat(float value);
    // A new managed string of the UTF-8 text.
    void PushString(const char* text);
    void PushManagedString(ScriptObject* string);
    // The index the object took; -1 when the context was full.
    int32_t PushObject(ScriptObject* object);
    void PushArgPointer(void* pointer);
    void PushArray(ScriptObject* array);
    void PushEnum(int32_t value);
    void PushValue64(int64_t value);
    void PushPointerValue(uintptr_t value);
    // The address of a reference variable the method may set.
    void PushReference(ScriptObject** variable);

    // The result, boxed for a value; null when the method threw (the
    // exception stays in exception) or nothing was called.
    ScriptObject* Invoke(ScriptObject** exception);
    ScriptObject* Invoke()
    {
        ScriptObject* exception = nullptr;
        return Invoke(&exception);
    }
    bool InvokeBool();
    // The first word of the result's data; null when the method threw.
    uintptr_t InvokeForFirstField();
    // Validate, then Invoke; null without a call when validation fails.
    ScriptObject* InvokeValidated(ScriptObject** exception);
    void TrimArgumentsToMethod();
    bool ArgumentsMatch(ScriptMethod* method, bool hasThis) const;
    bool Validate() const;

private:
    ScriptCallContext() = default;
    // The slot of the next argument, or -1 (logged once, the context failed).
    int32_t Reserve(int32_t kind);
    void LogCallError(const char* text) const;

    uint64_t m_Inline[kMaxArguments];
    void* m_Arguments[kMaxArguments];
    int32_t m_Kinds[kMaxArguments];
    int32_t m_Count = 0;
    ScriptMethod* m_Method = nullptr;
    uint32_t m_HasThis = 0;
    ScriptObject* m_Target = nullptr;
    void* m_AlternativeTarget = nullptr;
    int32_t m_LogContext = 0;
    uint8_t m_LogExceptions = 1;
    bool m_Failed = false;
};

// A new object of the class with its default constructor run; a throw of the
// constructor is logged without context. Null when the object cannot be made.
ScriptObject* NewScriptObjectOrLog(ScriptClass* klass);

// Calls the named class's static method of that name with no arguments, as
// the scene loads call their load methods: a class or method the runtime does
// not know is skipped without a message; a method that is not static or takes
// arguments is refused with a logged error; a managed exception is logged.
void InvokeNamedStaticScriptMethod(const char* assembly, const char* nameSpace, const char* className,
                                   const char* methodName);
