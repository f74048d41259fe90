#include "object/managed/ScriptClassLookup.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstring>

namespace
{

const ScriptRuntimeApi& Api()
{
    return GetScriptRuntimeApi();
}

// The class nested directly in klass whose name is exactly segment.
ScriptClass* FindNested(ScriptClass* klass, const char* segment)
{
    if (!*segment)
        return nullptr;
    DynamicArray<ScriptClass*> nested(MemoryCategory::Temporary);
    CollectScriptNestedClasses(klass, nested);
    for (ScriptClass* candidate : nested)
    {
        const char* name = Api().GetClassName(candidate);
        if (name && std::strcmp(name, segment) == 0)
            return candidate;
    }
    return nullptr;
}

} // namespace

ScriptClass* FindScriptClassByPath(const char* assembly, const char* nameSpace, const char* classPath)
{
    if (!classPath)
        return nullptr;
    if (!std::strchr(classPath, '/'))
        return FindScriptClassByName(assembly, nameSpace, classPath);
    const size_t length = std::strlen(classPath);
    char* buffer = static_cast<char*>(
        AllocateTagged(uint32_t(length + 1), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    std::memcpy(buffer, classPath, length + 1);
    char* segment = buffer;
    char* slash = std::strchr(segment, '/');
    *slash = 0;
    ScriptClass* current = FindScriptClassByName(assembly, nameSpace, segment);
    segment = slash + 1;
    // Each further segment names a class nested in the one before; a '/' at
    // the end adds none, an empty one between two '/' matches nothing.
    while (current && *segment)
    {
        slash = std::strchr(segment, '/');
        if (slash)
            *slash = 0;
        current = FindNested(current, segment);
        if (!slash)
            break;
        segment = slash + 1;
    }
    FreeTagged(buffer, MemoryCategory::Temporary);
    return current;
}

ScriptClass* FindScriptClassByPathOrLog(const char* assembly, const char* nameSpace, const char* classPath)
{
    ScriptClass* klass = FindScriptClassByPath(assembly, nameSpace, classPath);
    if (!klass)
    {
        const String text = FormatString("The managed class %s.%s could not be found in the assembly %s.",
                                         nameSpace ? nameSpace : "", classPath ? classPath : "",
                                         assembly ? assembly : "");
        LogMessage(text.c_str(), 0, "", kScriptClassLookupLine, 1);
    }
    return klass;
}

ScriptMethodRef FindScriptMethodOfClass(ScriptClass* klass, const char* methodName)
{
    return klass ? FindScriptMethod(klass, methodName, -1) : ScriptMethodRef{};
}

ScriptMethodRef FindScriptMethodByPathQuiet(const char* assembly, const char* nameSpace, const char* classPath,
                                            const char* methodName)
{
    return FindScriptMethodOfClass(FindScriptClassByPath(assembly, nameSpace, classPath), methodName);
}

ScriptMethodRef FindScriptMethodByPath(const char* assembly, const char* nameSpace, const char* classPath,
                                       const char* methodName)
{
    const ScriptMethodRef method = FindScriptMethodByPathQuiet(assembly, nameSpace, classPath, methodName);
    if (!method.method)
    {
        const String text = FormatString("The managed method %s could not be found (assembly %s, class %s.%s).",
                                         methodName ? methodName : "", assembly ? assembly : "",
                                         nameSpace ? nameSpace : "", classPath ? classPath : "");
        LogMessage(text.c_str(), 0, "", kScriptClassLookupLine, 1);
    }
    return method;
}

ScriptMethodRef FindScriptMethodByClassName(const char* assembly, const char* nameSpace, const char* className,
                                            const char* methodName)
{
    return FindScriptMethodOfClass(FindScriptClassByName(assembly, nameSpace, className), methodName);
}

ScriptMethodRef FindScriptMethodInHierarchy(ScriptClass* klass, const char* methodName, uint32_t flags)
{
    for (ScriptClass* current = klass; current; current = Api().GetParentClass(current))
    {
        const ScriptMethodRef method = FindScriptMethodByName(current, methodName, -1, flags);
        if (method.method || (flags & kScriptMethodThisClassOnly))
            return method;
    }
    return ScriptMethodRef{};
}

ScriptMethodRef FindScriptMethodBelow(const char* methodName, ScriptClass* klass, ScriptClass* stopClass)
{
    for (ScriptClass* current = klass; current && current != stopClass; current = Api().GetParentClass(current))
    {
        const ScriptMethodRef method = FindScriptMethodByName(current, methodName, -1, kScriptMethodThisClassOnly);
        if (method.method)
            return method;
    }
    return ScriptMethodRef{};
}

ScriptClass* SkipGenericClasses(ScriptClass* klass, ScriptClass* stopClass)
{
    ScriptClass* current = klass;
    while (current && current != stopClass &&
           (Api().ClassIsGenericDefinition(current) || Api().ClassIsGenericInstance(current)))
        current = Api().GetParentClass(current);
    return current ? current : stopClass;
}
