#pragma once

// Calling a test scenario's static methods on Mono and reading the report
// each returns.

#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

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

// A static method of `klass` taking one object, called; the string it returns.
inline std::string CallForText(ScriptClass* klass, const char* name, ScriptObject* argument)
{
    ScriptMethodRef method = FindScriptMethod(klass, name, 1);
    EXPECT_FALSE(method.IsNull()) << name;
    void* arguments[] = {argument};
    ScriptObject* exception = nullptr;
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr) << name;
    char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    return copy;
}
