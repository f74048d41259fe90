#pragma once

// Calling a test scenario's static methods on Mono and reading the report
// each returns.

#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

// The non-empty lines of a script's report, in any order.
inline std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// A static method of `klass` taking the given objects, called; the string it returns.
inline std::string CallForText(ScriptClass* klass, const char* name, std::vector<ScriptObject*> objects)
{
    ScriptMethodRef method = FindScriptMethod(klass, name, int32_t(objects.size()));
    EXPECT_FALSE(method.IsNull()) << name;
    std::vector<void*> arguments(objects.begin(), objects.end());
    ScriptObject* exception = nullptr;
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, arguments.data(), &exception);
    EXPECT_EQ(exception, nullptr) << name;
    char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    return copy;
}
inline std::string CallForText(ScriptClass* klass, const char* name, ScriptObject* argument)
{
    return CallForText(klass, name, std::vector<ScriptObject*>{argument});
}
