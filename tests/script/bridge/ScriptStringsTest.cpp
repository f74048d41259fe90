#include "script/bridge/ScriptStrings.h"

#include <gtest/gtest.h>

TEST(ScriptStrings, NewScriptStringUtf16IsNullWithoutARuntime)
{
    const uint16_t text[] = {'h', 'i', 0};
    EXPECT_EQ(NewScriptStringUtf16(nullptr), nullptr);
    EXPECT_EQ(NewScriptStringUtf16(text), nullptr);
}
