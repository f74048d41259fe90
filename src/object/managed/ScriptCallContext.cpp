/*
 * Assembles one call of a managed method and runs it. A context is made from a looked-up method,
 * the push methods fill its argument slots in parameter order, and an invoke method hands the
 * slots to the runtime. Values are copied into inline slots and passed by address, whereas object
 * references are passed as they are. Each argument's kind is recorded beside it for the check
 * against the method's signature. One argument too many marks the whole context as failed until
 * its arguments are cleared.
 */
#include "object/managed/ScriptCallContext.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptStrings.h"

#include <cstring>

ScriptCallContext::ScriptCallContext(ScriptMethodRef method)
    : m_Method(method.method), m_HasThis(method.hasThis ? 1 : 0)
{
    ClearArguments();
}

ScriptCallContext ScriptCallContext::ScriptCallContextOnTarget(ScriptObject* target, ScriptMethodRef method)
{
    ScriptCallContext context(method);
    context.m_Target = target;
    // Nothing has been pushed yet, so no argument pointer refers to the local context's inline
    // slots when it is returned.
    return context;
}

ScriptCallContext ScriptCallContext::ForObjectMethod(ScriptObject* object, const char* methodName)
{
    // The look-up starts at the object's actual class. Whether it found a method is tested only by
    // Validate.
    return ScriptCallContextOnTarget(object, FindScriptMethod(GetScriptObjectClass(object), methodName, -1));
}

ScriptCallContext ScriptCallContext::ForNamedMethod(const char* assembly, const char* nameSpace,
                                                    const char* className, const char* methodName)
{
    return ScriptCallContext(FindScriptMethodByClassName(assembly, nameSpace, className, methodName));
}

void ScriptCallContext::ClearArguments()
{
    for (void*& argument : m_Arguments)
        argument = nullptr;
    m_Count = 0;
    // Lifting the failure mark lets the same context be filled again for another call.
    m_Failed = false;
}

void ScriptCallContext::LogCallError(const char* text) const
{
    LogMessage(text, 0, "", kScriptCallLogLine, kScriptCallErrorMode, nullptr, m_LogContext);
}

// Hands out the next slot index, or -1 when the slots are used up. The third push gets index 2 and
// leaves the count at 3. Callers must test the index before they write.
int32_t ScriptCallContext::Reserve(int32_t kind)
{
    if (m_Count >= kMaxArguments)
    {
        // A call with a lost argument must not run with the others shifted.
        if (!m_Failed)
        {
            const char* name = m_Method ? GetScriptMethodName(m_Method) : "";
            LogCallError(FormatString("Too many arguments for the managed method %s: at most %d are passed.",
                                      name ? name : "", kMaxArguments)
                             .c_str());
        }
        // Set after the first overflow is logged, so further pushes fail silently and Invoke
        // refuses to run.
        m_Failed = true;
        return -1;
    }
    m_Kinds[m_Count] = kind;
    return m_Count++;
}

namespace
{

// Copies the value into the slot and returns the slot's address, which is what the runtime takes
// for a value argument. The 8-byte slot holds the widest type pushed here, and the context must
// outlive the call.
template <class T> void* StoreInline(uint64_t& slot, T value)
{
    static_assert(sizeof(T) <= sizeof slot);
    std::memcpy(&slot, &value, sizeof value);
    return &slot;
}

} // namespace

void ScriptCallContext::PushBool(bool value)
{
    const int32_t index = Reserve(kBool);
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], uint8_t(value ? 1 : 0));
}

void ScriptCallContext::PushValue(int32_t value)
{
    const int32_t index = Reserve(kInt32);
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], value);
}

void ScriptCallContext::PushFloat(float value)
{
    const int32_t index = Reserve(kFloat);
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], value);
}

void ScriptCallContext::PushString(const char* text)
{
    // The slot is reserved before the managed string is made, so an overflow creates no string.
    const int32_t index = Reserve(kString);
    if (index >= 0)
        m_Arguments[index] = NewScriptString(text);
}

void ScriptCallContext::PushManagedString(ScriptObject* string)
{
    const int32_t index = Reserve(kString);
    if (index >= 0)
        m_Arguments[index] = string;
}

// The class of an argument pushed this way is checked by ArgumentsMatch; the other kinds are only
// counted.
int32_t ScriptCallContext::PushObject(ScriptObject* object)
{
    const int32_t index = Reserve(kObject);
    if (index >= 0)
        m_Arguments[index] = object;
    return index;
}

void ScriptCallContext::PushArgPointer(void* pointer)
{
    const int32_t index = Reserve(kArgPointer);
    // The pointer itself becomes the argument, so what it points to must stay alive until the call
    // is done.
    if (index >= 0)
        m_Arguments[index] = pointer;
}

void ScriptCallContext::PushArray(ScriptObject* array)
{
    const int32_t index = Reserve(kArray);
    if (index >= 0)
        m_Arguments[index] = array;
}

void ScriptCallContext::PushEnum(int32_t value)
{
    const int32_t index = Reserve(kEnum);
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], value);
}

void ScriptCallContext::PushValue64(int64_t value)
{
    const int32_t index = Reserve(kInt64);
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], value);
}

void ScriptCallContext::PushPointerValue(uintptr_t value)
{
    const int32_t index = Reserve(kPointerValue);
    // Unlike PushArgPointer this passes the address of a copy, so the method receives the number
    // as a value.
    if (index >= 0)
        m_Arguments[index] = StoreInline(m_Inline[index], value);
}

void ScriptCallContext::PushReference(ScriptObject** variable)
{
    const int32_t index = Reserve(kReference);
    // The caller's variable is passed by address, so the method can replace the reference in it;
    // it must live through the call.
    if (index >= 0)
        m_Arguments[index] = variable;
}

ScriptObject* ScriptCallContext::Invoke(ScriptObject** exception)
{
    *exception = nullptr;
    // Null comes back here with no exception set, the same answer as for a method that returns
    // nothing.
    if (m_Failed)
        return nullptr;
    // The alternative target is used only when no regular one was set.
    ScriptObject* target = m_Target ? m_Target : static_cast<ScriptObject*>(m_AlternativeTarget);
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(m_Method, target, m_Arguments, exception);
    if (!*exception)
        return result;
    if (m_LogExceptions)
        LogScriptException(*exception, m_LogContext, nullptr);
    return nullptr;
}

bool ScriptCallContext::InvokeBool()
{
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = Invoke(&exception);
    if (!boxed || exception)
        return false;
    // The result is a boxed bool whose single byte follows the object header. A call that failed,
    // raised or returned null has already answered false.
    uint8_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value != 0;
}

uintptr_t ScriptCallContext::InvokeForFirstField()
{
    ScriptObject* exception = nullptr;
    ScriptObject* result = Invoke(&exception);
    if (!result || exception)
        return 0;
    // Reads the pointer-sized word right behind the header: the value of a boxed pointer, or the
    // first bytes of an object's fields. A result of 0 can therefore mean a failed call as well as
    // a stored zero.
    uintptr_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

ScriptObject* ScriptCallContext::InvokeValidated(ScriptObject** exception)
{
    // Stands in when the caller passes null, because Invoke writes through its argument
    // unconditionally.
    ScriptObject* ignored = nullptr;
    ScriptObject** out = exception ? exception : &ignored;
    *out = nullptr;
    if (!Validate())
        return nullptr;
    return Invoke(out);
}

// Drops surplus arguments so that a method may declare fewer parameters than are offered: with 4
// pushed and 2 declared, slots 2 and 3 are cleared and the count becomes 2. It has to run before
// validation, which wants equal counts. Too few arguments are left as they are.
void ScriptCallContext::TrimArgumentsToMethod()
{
    if (!m_Method)
        return;
    const int32_t parameters = int32_t(GetScriptMethodParamCount(m_Method));
    if (m_Count > parameters)
    {
        for (int32_t i = parameters; i < m_Count; ++i)
            m_Arguments[i] = nullptr;
        m_Count = parameters;
    }
}

bool ScriptCallContext::ArgumentsMatch(ScriptMethod* method, bool) const
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptSignature* signature = api.GetMethodSignature(method);
    if (!signature || int32_t(api.GetParameterCount(signature)) != m_Count)
        return false;
    void* iterator = nullptr;
    for (int32_t i = 0; i < m_Count; ++i)
    {
        // The iterator moves on for every argument, even one that is skipped below, or later
        // arguments would be compared with the wrong parameter.
        ScriptType* type = api.NextParameterType(signature, &iterator);
        // A null object has no class to compare and is accepted for whatever parameter it meets.
        if (m_Kinds[i] != kObject || !m_Arguments[i])
            continue;
        ScriptClass* argumentClass = api.GetObjectClass(static_cast<ScriptObject*>(m_Arguments[i]));
        ScriptClass* parameterClass = type ? api.ClassOfType(type) : nullptr;
        if (!parameterClass || !argumentClass || !api.ClassIsSubclassOf(argumentClass, parameterClass, 0))
            return false;
    }
    return true;
}

bool ScriptCallContext::Validate() const
{
    if (!m_Method)
    {
        LogCallError("A managed method is called that was not found.");
        return false;
    }
    // A mismatch is the one failure here that is not logged; a caller that wants a message must
    // report it.
    if (!ArgumentsMatch(m_Method, m_HasThis != 0))
        return false;
    const char* name = GetScriptMethodName(m_Method);
    if (m_HasThis && !m_Target)
    {
        LogCallError(FormatString("The instance method %s is called without an instance.", name ? name : "").c_str());
        return false;
    }
    if (!m_HasThis && m_Target)
    {
        LogCallError(FormatString("The static method %s is called on an instance.", name ? name : "").c_str());
        return false;
    }
    return true;
}

ScriptObject* NewScriptObjectOrLog(ScriptClass* klass)
{
    ScriptObject* exception = nullptr;
    ScriptObject* object = NewConstructedScriptObject(klass, &exception);
    if (exception)
        LogScriptException(exception, 0, nullptr);
    // A raised exception is only logged; the caller still gets whatever the construction returned.
    return object;
}

void InvokeNamedStaticScriptMethod(const char* assembly, const char* nameSpace, const char* className,
                                   const char* methodName)
{
    ScriptCallContext call = ScriptCallContext::ForNamedMethod(assembly, nameSpace, className, methodName);
    // A missing method is skipped silently, before Validate could log it as an error.
    if (!call.Method().method)
        return;
    // Nothing was pushed, so this holds only for a method without parameters. Testing it here
    // gives the message that Validate would leave out.
    if (!call.ArgumentsMatch(call.Method().method, call.Method().hasThis))
    {
        LogMessage(FormatString("The method %s.%s takes parameters: it is called with none, so it is not called.",
                                className, methodName)
                       .c_str(),
                   0, "", kScriptCallLogLine, kScriptCallErrorMode, nullptr, 0);
        return;
    }
    ScriptObject* exception = nullptr;
    call.InvokeValidated(&exception);
}
