#include "script/bridge/ScriptExceptionLog.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "script/bridge/ScriptRuntimeApi.h"

// So far the entry names the exception's class; its message and managed stack
// come with the member look-up of exception details.
void LogScriptException(ScriptObject* exception, int32_t logContext, const char* callerText)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* klass = exception ? api.GetObjectClass(exception) : nullptr;
    const char* nameSpace = klass ? api.GetClassNamespace(klass) : "";
    const String text = FormatString("%s%s%s%s%s", nameSpace, *nameSpace ? "." : "",
                                     klass ? api.GetClassName(klass) : "A managed exception",
                                     callerText ? " in " : "", callerText ? callerText : "");
    LogMessage(text.c_str(), 0, "", kScriptExceptionLogLine, kScriptExceptionLogMode, nullptr, logContext);
}

String FormatScriptStackTrace(const char* stackTrace)
{
    return String(stackTrace ? stackTrace : "");
}
