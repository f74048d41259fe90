/*
 * Checks three helpers for program sources and values: splitting marked stage blocks out of a
 * source text, testing a text for its version suffix, and placing parameter values in one float
 * array. The first two run tables of cases, with the label or text printed on failure; the third
 * builds a small parameter set and checks offsets and contents.
 */
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ProgramSources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const String& s)
{
    return std::string(s.data(), s.size());
}

TEST(ProgramSources, ExtractMarkedBlocks)
{
    struct Case
    {
        const char* label;
        const char* source;
        const char* blocks;
        const char* remainder;
    };
    // Only blocks that are closed count. In the nested case #if and #ifdef each open a level, so
    // the third #endif ends the block and the inner directives stay in its text. An unclosed block
    // stays in the remainder.
    const Case cases[] = {
        {"one block", "common\n#ifdef VERTEX\nvs();\n#endif\ntail", "\nvs();\n", "common\n\ntail"},
        {"two blocks joined", "#ifdef VERTEX a #endif mid #ifdef VERTEX b #endif", " a  b ", " mid "},
        {"keyword followed by a letter", "#ifdef VERTEXLIT x #endif\n#ifdef VERTEX\ty #endif", "\ty ",
         "#ifdef VERTEXLIT x #endif\n"},
        {"nested tokens kept", "#ifdef VERTEX a #if X b #ifdef Y c #endif d #endif e #endif z",
         " a #if X b #ifdef Y c #endif d #endif e ", " z"},
        {"other stage left in the remainder", "#ifdef FRAGMENT f #endif", "", "#ifdef FRAGMENT f #endif"},
        {"no keyword", "void main() {}", "", "void main() {}"},
        {"unterminated block dropped", "a #ifdef VERTEX b #endif c #ifdef VERTEX d", " b ",
         "a  c #ifdef VERTEX d"},
        {"key at the very end", "x #ifdef VERTEX", "", "x #ifdef VERTEX"},
    };
    for (const Case& c : cases)
    {
        // Starts non-empty to show that the remainder is replaced, not appended to.
        String remainder("stale");
        EXPECT_EQ(Text(ExtractMarkedBlocks("VERTEX", c.source, &remainder)), c.blocks) << c.label;
        EXPECT_EQ(Text(remainder), c.remainder) << c.label;
        EXPECT_EQ(Text(ExtractMarkedBlocks("VERTEX", c.source, nullptr)), c.blocks) << c.label;
    }
}

TEST(ProgramSources, VersionSuffix)
{
    struct Case
    {
        const char* text;
        int32_t level;
        bool result;
        bool matched;
    };
    const Case cases[] = {
        {"#version 300 es", 1, true, true}, {"#version 150", 1, false, false}, {"#version 150", 2, true, false},
        {" es", 1, false, false},           {"1 es", 0, true, true},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected value, so the check fails unless the function
        // writes the flag, even when it returns false.
        bool matched = !c.matched;
        EXPECT_EQ(EndsWithVersionSuffix(c.text, uint32_t(std::string(c.text).size()), c.level, &matched), c.result)
            << c.text;
        EXPECT_EQ(matched, c.matched) << c.text;
    }
    EXPECT_TRUE(EndsWithVersionSuffix("#version 300 es", 15, 0, nullptr));
}

TEST(ProgramSources, LayoutPlacesEveryValueInOneFloatStore)
{
    DeviceProgramParameters parameters;
    parameters.AddVectorParam(nullptr, 0, 0, kValueTypeFloat, 4, -1, nullptr);
    // Three elements of two components take 6 floats, so the next value starts at 4 + 6 = 10.
    parameters.AddVectorParam(nullptr, 1, 3, kValueTypeFloat, 2, -1, nullptr);
    const int32_t buffer = parameters.AddConstantBuffer(nullptr, 64, 0, kConstantBufferOrdinary);
    parameters.AddMatrixParam(nullptr, 0, 0, kValueTypeFloat, 3, 4, buffer, kValueParameterMatrix, nullptr);
    parameters.AddVectorParam(nullptr, 0, 1, kValueTypeFloat, 1, buffer, nullptr);

    ProgramValueLayout layout;
    // Two entries exist beforehand. The layout needs 4 + 6 + 12 + 1 = 23 floats, so the store
    // grows and only entries 2 to 22 get the initial value.
    layout.store.ResizeUninitialized(2);
    layout.store[0] = layout.store[1] = 7.0f;
    LayoutProgramValues(layout, parameters);
    ASSERT_EQ(layout.offsets.size(), 4u);
    // Array size 0 takes the room of 1; array size 1 the same.
    EXPECT_EQ(layout.offsets[0], 0);
    EXPECT_EQ(layout.offsets[1], 4);
    EXPECT_EQ(layout.offsets[2], 4 + 6);
    EXPECT_EQ(layout.offsets[3], 4 + 6 + 12);
    ASSERT_EQ(layout.store.size(), 23u);
    EXPECT_EQ(layout.store[1], 7.0f) << "existing entries are kept";
    EXPECT_EQ(layout.store[2], kProgramValueInitial);
    EXPECT_EQ(layout.store[22], kProgramValueInitial);
}

} // namespace
