/*
 * Fills an animator parameter record, converts it with ToScript and checks that the name and the
 * four values arrive in the matching fields of the script-side struct.
 */
#include "animation/controller/ControllerNode.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using ParameterRecordScriptTest = ScriptRuntimeTest;

TEST_F(ParameterRecordScriptTest, AParameterBecomesTheFiveWordsScriptsRead)
{
    ParameterRecord record;
    EXPECT_TRUE(record.name.empty());
    EXPECT_EQ(record.type, 1) << "a new record is a float";
    record.name = "speed";
    record.type = 4;
    // Every default gets a different value, so two swapped fields would show.
    record.defaultFloat = 1.5f;
    record.defaultInt = -3;
    record.defaultBool = 1;
    ScriptParameterRecord out;
    record.ToScript(out);
    ASSERT_NE(out.name, nullptr);
    EXPECT_EQ(std::string(ScriptStringToStdString(out.name).c_str()), "speed");
    EXPECT_EQ(out.type, 4);
    EXPECT_EQ(out.defaultFloat, 1.5f);
    EXPECT_EQ(out.defaultInt, -3);
    EXPECT_EQ(out.defaultBool, 1);
}

} // namespace
