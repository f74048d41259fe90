#include "object/managed/ScriptExceptionLog.h"

#include "core/log/LogRecord.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptStrings.h"

void LogScriptException(ScriptObject* exception, int32_t logContext, const char* callerText)
{
    ScriptExceptionDetails details;
    GetScriptExceptionDetails(exception, details);
    if (details.message.empty() && exception)
    {
        // Without the splitting method the entry still says what was thrown.
        ScriptClass* klass = GetScriptObjectClass(exception);
        const char* nameSpace = GetScriptClassNamespace(klass);
        details.message = FormatString("%s%s%s", nameSpace ? nameSpace : "", nameSpace && *nameSpace ? "." : "",
                                       klass ? GetScriptClassName(klass) : "A managed exception");
    }
    if (callerText)
        details.message = String(callerText) + details.message;
    LogRecordMessage({details.message.c_str(), details.stackTrace.c_str(), details.rawStackTrace.c_str(),
                      details.reserved, details.file.c_str(), details.line, kScriptExceptionLogMode, nullptr,
                      logContext, 0});
}

void FormatScriptStackTrace(const char* stackTrace, String& formatted)
{
    if (!ScriptManagerExists())
        return;
    const ScriptMethodRef method = CoreScriptClasses().FormatStackTraceMethod;
    if (!method.method)
        return;
    ScriptCallContext call(method);
    call.SetLogExceptions(false);
    call.PushString(stackTrace ? stackTrace : "");
    call.PushValue(1);
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.Invoke(&exception);
    if (result && !exception)
        formatted = ScriptStringToStdString(result);
}
