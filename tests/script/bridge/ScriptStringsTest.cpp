/*
 * Checks that the string and handle helpers give null answers without a script runtime, for null
 * and other input alike.
 */
#include "script/bridge/ScriptHandles.h"
#include "script/bridge/ScriptStrings.h"

#include <gtest/gtest.h>

TEST(ScriptStrings, NewScriptStringUtf16IsNullWithoutARuntime)
{
    const uint16_t text[] = {'h', 'i', 0};
    EXPECT_EQ(NewScriptStringUtf16(nullptr), nullptr);
    EXPECT_EQ(NewScriptStringUtf16(text), nullptr);
}

TEST(ScriptHandles, AnswerNoRuntime)
{
    // There is no object at this address, so the helpers must not read through it.
    ScriptObject* someWrapper = reinterpret_cast<ScriptObject*>(uintptr_t(0x1000));
    EXPECT_EQ(NewStrongScriptHandle(nullptr), kNullScriptHandle);
    EXPECT_EQ(NewStrongScriptHandle(someWrapper), kNullScriptHandle);
    EXPECT_EQ(GetScriptHandleTarget(kNullScriptHandle), nullptr);
    EXPECT_EQ(GetScriptHandleTarget(7), nullptr);
    EXPECT_EQ(GetOrCreateScriptObject(nullptr), nullptr);
    // These two return nothing to compare; they pass by coming back.
    FreeScriptHandle(kNullScriptHandle);
    ClearScriptWrapperTarget(someWrapper);
}
