/*
 * Answers questions about managed classes by walking the runtime's enumerations: methods by name
 * and shape, fields, nested classes and the item array of a list. A method leaves here as a
 * ScriptMethodRef built by MakeScriptMethodRef, which gives the null reference when there is no
 * method or its signature does not load. The remaining functions turn a managed exception into
 * text: GetScriptExceptionDetails has a managed method split it, formats the trace and passes the
 * formatted text to FindScriptSourceLocation for a file and line.
 */
#include "object/managed/ScriptMemberLookup.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "files/FileSystem.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptManagerImages.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstdlib>
#include <cstring>

namespace
{

const ScriptRuntimeApi& Api()
{
    return GetScriptRuntimeApi();
}

// Whether the flags reject a method of this signature.
bool Rejected(ScriptSignature* signature, uint32_t flags)
{
    // A signature that did not load passes the filter; MakeScriptMethodRef later turns such a
    // method into the null reference.
    if (!signature)
        return false;
    const bool hasThis = Api().SignatureHasThis(signature) != 0;
    if ((flags & kScriptMethodInstanceOnly) && !hasThis)
        return true;
    if ((flags & kScriptMethodStaticOnly) && hasThis)
        return true;
    if ((flags & kScriptMethodNoParameters) && Api().GetParameterCount(signature) > 0)
        return true;
    return false;
}

// A path the system gives in full: from the root, or after a drive letter.
bool IsAbsoluteLocation(const String& file)
{
    if (file.empty())
        return false;
    return file[0] == '/' || (file.size() >= 2 && file[1] == ':');
}

// The next "marker path:line" from position; false when none.
bool ReadLocation(const char* text, size_t length, size_t& position, int32_t& line, String& file)
{
    // The bound keeps strstr from starting beyond the terminator; at position == length it simply
    // finds nothing.
    const char* marker = position <= length ? std::strstr(text + position, kScriptSourceLocationMarker) : nullptr;
    if (!marker)
        return false;
    const size_t pathStart = size_t(marker - text) + std::strlen(kScriptSourceLocationMarker);
    // From two characters on, so that a drive letter's colon is passed over.
    const size_t searchFrom = pathStart + 2 < length ? pathStart + 2 : pathStart;
    // In " in C:/a/B.cs:12" the path starts at C and this search at the slash after the drive's
    // colon, so the colon found is the one before 12.
    const char* colon = std::strchr(text + searchFrom, ':');
    if (!colon)
        return false;
    file = String(text + pathStart, size_t(colon - text) - pathStart);
    // Separators are unified here because the caller compares the path with the current directory
    // and tests it for a leading '/'.
    for (char& c : file)
    {
        if (c == '\\')
            c = '/';
    }
    // atoi stops at the first character that is not a digit, so text after the number does no
    // harm; without digits the line is 0.
    line = std::atoi(colon + 1);
    // Left on the colon, past the marker just used, so that a repeated call moves on to a later
    // location.
    position = size_t(colon - text);
    return true;
}

} // namespace

ScriptClass* FindScriptClassByName(const char* assembly, const char* nameSpace, const char* name)
{
    return FindClassThroughScriptManager(assembly ? assembly : "", nameSpace ? nameSpace : "", name ? name : "");
}

void CollectScriptMethods(ScriptClass* klass, DynamicArray<ScriptMethodRef>& out)
{
    void* iterator = nullptr;
    // The iterator starts null and carries the runtime's position from call to call; a null method
    // ends the walk.
    while (ScriptMethod* method = Api().EnumerateMethods(klass, &iterator))
    {
        const ScriptMethodRef ref = MakeScriptMethodRef(method);
        if (ref.method)
            out.PushBack(ref);
    }
}

void CollectScriptFields(ScriptClass* klass, DynamicArray<ScriptField*>& out)
{
    void* iterator = nullptr;
    while (ScriptField* field = Api().EnumerateFields(klass, &iterator))
        out.PushBack(field);
}

void CollectScriptNestedClasses(ScriptClass* klass, DynamicArray<ScriptClass*>& out)
{
    void* iterator = nullptr;
    while (ScriptClass* nested = Api().EnumerateNestedClasses(klass, &iterator))
        out.PushBack(nested);
}

ScriptMethodRef MakeScriptMethodRef(ScriptMethod* method)
{
    if (!method)
        return ScriptMethodRef{};
    ScriptSignature* signature = Api().GetMethodSignature(method);
    if (!signature)
    {
        ScriptObject* exception = Api().ExceptionFromLoaderError(Api().TakeLoaderError());
        LogScriptException(exception, 0, nullptr);
        return ScriptMethodRef{};
    }
    return ScriptMethodRef{method, Api().SignatureHasThis(signature) != 0};
}

ScriptMethodRef FindScriptMethodByName(ScriptClass* klass, const char* name, int32_t parameterCount, uint32_t flags)
{
    if (!name)
        return ScriptMethodRef{};
    // A base is reached only after no method of the derived class fitted, so an overriding or
    // hiding method wins over the inherited one.
    for (ScriptClass* current = klass; current; current = Api().GetParentClass(current))
    {
        void* iterator = nullptr;
        while (ScriptMethod* method = Api().EnumerateMethods(current, &iterator))
        {
            const char* methodName = Api().GetMethodName(method);
            if (!methodName || methodName[0] != name[0] || std::strcmp(methodName, name) != 0)
                continue;
            ScriptSignature* signature = Api().GetMethodSignature(method);
            // With a count given, an unreadable signature is a mismatch and the walk goes on. With
            // -1 such a method is still taken, and the search ends with the null reference from
            // MakeScriptMethodRef, without trying the bases.
            if (parameterCount != -1 &&
                (!signature || Api().GetParameterCount(signature) != uint32_t(parameterCount)))
                continue;
            // A generic method definition cannot be invoked until its type arguments are given, so
            // only instances of one qualify.
            if (Api().MethodIsGeneric(method) && !Api().MethodIsGenericInstance(method))
                continue;
            // Flag 8 is left out of the mask: it limits the walk over the bases, not the single
            // method, and is tested after the class's own methods.
            if (Rejected(signature, flags & (kScriptMethodInstanceOnly | kScriptMethodStaticOnly |
                                             kScriptMethodNoParameters)))
                continue;
            return MakeScriptMethodRef(method);
        }
        if (flags & kScriptMethodThisClassOnly)
            break;
    }
    return ScriptMethodRef{};
}

ScriptMethodRef FindScriptMethod(ScriptClass* klass, const char* name, int32_t parameterCount)
{
    return FindScriptMethodByName(klass, name, parameterCount, 0);
}

ScriptMethodRef GetVirtualScriptMethod(ScriptObject* object, ScriptMethodRef method)
{
    // The result may be another method than the one passed in, so its signature is read afresh for
    // the new reference.
    return MakeScriptMethodRef(Api().GetVirtualMethod(object, method.method));
}

bool IsScriptListClass(ScriptClass* klass)
{
    if (!klass)
        return false;
    const char* name = Api().GetClassName(klass);
    // The name alone would also match a List`1 declared in some other assembly, so the image has
    // to be the core library's too.
    return name && std::strcmp(name, kScriptListClassName) == 0 && Api().GetClassImage(klass) == GetCoreScriptImage();
}

ScriptField* GetScriptListItemsField(ScriptClass* klass)
{
    if (!IsScriptListClass(klass))
        return nullptr;
    void* iterator = nullptr;
    // The item array is found by position, as the second field in the runtime's order. This call
    // steps over the first, and a class without fields ends here.
    if (!Api().EnumerateFields(klass, &iterator))
        return nullptr;
    return Api().EnumerateFields(klass, &iterator);
}

bool IsPublicScriptField(uint32_t fieldAttributes)
{
    // Access is a number in the low four bits, not a set of flags, so it is masked and compared
    // whole: 0x16 gives 6 and is public, 0x11 gives 1 and is not.
    return (fieldAttributes & kScriptFieldAccessMask) == kScriptFieldPublic;
}

void GetScriptExceptionDetails(ScriptObject* exception, ScriptExceptionDetails& details)
{
    // The managed method fills these two through their addresses in the argument array. Without
    // that method they stay null, and the record gets empty texts.
    ScriptObject* message = nullptr;
    ScriptObject* trace = nullptr;
    const ScriptMethodRef split = ScriptManagerExists() ? CoreScriptClasses().SplitExceptionMethod : ScriptMethodRef{};
    if (split.method)
    {
        void* arguments[] = {exception, &message, &trace};
        ScriptObject* thrown = nullptr;
        Api().InvokeMethod(split.method, nullptr, arguments, &thrown);
        if (thrown)
        {
            // Only the class of the second exception is named; taking it apart would need the same
            // method that has just thrown.
            ScriptClass* klass = Api().GetObjectClass(thrown);
            const String text = FormatString("%s%s%s", klass ? Api().GetClassName(klass) : "",
                                             " was thrown while a managed exception was taken apart",
                                             "; its message and stack trace are lost.");
            LogMessage(text.c_str(), 0, "", kScriptMemberLookupLine, 1);
            return;
        }
    }
    char* messageText = message ? Api().StringToUtf8(message) : nullptr;
    char* traceText = trace ? Api().StringToUtf8(trace) : nullptr;
    String formatted;
    String file;
    int32_t line = -1;
    if (traceText && *traceText)
    {
        formatted = traceText;
        FormatScriptStackTrace(traceText, formatted);
        // The result is ignored on purpose: false also comes back for a first location that is
        // relative or inside the current directory, with file and line already set.
        FindScriptSourceLocation(formatted.c_str(), line, file);
    }
    details.message = messageText ? messageText : "";
    details.stackTrace = formatted;
    details.rawStackTrace = traceText ? traceText : "";
    details.reserved = 0;
    details.file = file;
    details.line = line;
    // Both texts belong to the runtime's allocator and go back to it once the record holds its own
    // copies.
    Api().FreeRuntimeMemory(messageText);
    Api().FreeRuntimeMemory(traceText);
}

bool FindScriptSourceLocation(const char* stackTrace, int32_t& line, String& file)
{
    if (!HasFileSystem() || !stackTrace)
        return false;
    const size_t length = std::strlen(stackTrace);
    size_t position = 0;
    // The first location goes straight into the caller's variables, so they hold it even when
    // false is returned further down.
    if (!ReadLocation(stackTrace, length, position, line, file))
        return false;
    const char* current = GetFileSystemCurrentDirectory();
    // An empty current directory is excluded because strncmp over zero characters would match
    // every path.
    const bool insideCurrent = current && *current && std::strncmp(file.c_str(), current, std::strlen(current)) == 0;
    if (insideCurrent || !IsAbsoluteLocation(file))
        return false;
    // An absolute path outside the project: the next relative location is the
    // one worth showing.
    int32_t nextLine = -1;
    String nextFile;
    while (ReadLocation(stackTrace, length, position, nextLine, nextFile))
    {
        if (!IsAbsoluteLocation(nextFile))
        {
            file = nextFile;
            line = nextLine;
            break;
        }
    }
    return true;
}
