// The text module's entry points for other modules, reached through the
// published interface: cached layouts, the caret and hit-test queries and
// how many characters fit a width, on the grid font.

#include "LayoutTestSupport.h"

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "object/ManagerTable.h"
#include "text/layout/TextModule.h"

#include <optional>
#include <string>

namespace
{
// Holds what the text module needs around it: a time manager in its slot and a grid font with
// known advances. Tests reach the module only through the interface pointer.
class TextModuleInterfaceTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        // The manager table receives a plain pointer into this optional, so the object must stay
        // in place until it is unregistered.
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        grid = MakeGridFont();
        CreateTextModule();
        module = GetTextModule();
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the module goes while the time manager is still registered, and
        // the manager leaves the table before its storage is reset.
        DestroyTextModule();
        UnregisterManager(&*time);
        time.reset();
        LayoutTest::TearDown();
    }
    // The request stores a pointer into the string and copies nothing, so the string must outlive
    // it; a request built from a temporary and kept would dangle.
    TextLayoutRequest Request(const std::u16string& text) const
    {
        TextLayoutRequest request;
        request.text = reinterpret_cast<const uint16_t*>(text.data());
        request.length = int32_t(text.size());
        return request;
    }
    int32_t Fitting(const std::u16string& text, float width)
    {
        return module->CountFittingCharacters(grid, reinterpret_cast<const uint16_t*>(text.data()),
                                              int32_t(text.size()), width, 0, 0);
    }

    std::optional<TimeManager> time;
    Font* grid = nullptr;
    TextModuleInterface* module = nullptr;
};

TEST_F(TextModuleInterfaceTest, GetLayoutAnswersTheSameLayoutForEqualParameters)
{
    const std::u16string text = u"abc";
    CachedTextMesh* layout = module->GetLayout(grid, Request(text));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetFont(), grid->GetInstanceId());
    // Comparing pointers shows that the second request was answered from the cache, not by an
    // equal new layout. Changing the wrap width alone must then select another entry.
    EXPECT_EQ(module->GetLayout(grid, Request(text)), layout);
    TextLayoutRequest wrapped = Request(text);
    wrapped.wrapWidth = 7.0f;
    EXPECT_NE(module->GetLayout(grid, wrapped), layout);
    // No font: the cache's default font, whatever the built-in resources hold.
    CachedTextMesh* fallback = module->GetLayout(nullptr, Request(text));
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->GetFont(), grid->GetInstanceId());
}

TEST_F(TextModuleInterfaceTest, CursorQueriesClampTheIndexAndAnswerZeroWithoutALayout)
{
    const std::u16string text = u"abc";
    CachedTextMesh* layout = module->GetLayout(grid, Request(text));
    const Rect rect(100, 200, 300, 40);
    Vector2 first, last, past, before;
    module->GetCursorPosition(first, layout, rect, 0);
    // Out-of-range indices are pulled to the nearest end: -5 behaves as 0, and 99 as 3, the
    // position after the last character.
    module->GetCursorPosition(before, layout, rect, -5);
    module->GetCursorPosition(last, layout, rect, 3);
    module->GetCursorPosition(past, layout, rect, 99);
    EXPECT_FLOAT_EQ(before.x, first.x);
    EXPECT_FLOAT_EQ(past.x, last.x);
    EXPECT_FLOAT_EQ(last.x - first.x, 3 * kGridAdvance);
    // The point lies one pixel beyond the first advance, near the left edge of "b", so the nearest
    // caret index is 1.
    EXPECT_EQ(module->GetCursorIndex(layout, rect, Vector2(first.x + kGridAdvance + 1.0f, first.y + 1.0f)), 1);

    // Starts away from zero so that the checks fail if the query leaves its output untouched.
    Vector2 none(5, 5);
    module->GetCursorPosition(none, nullptr, rect, 2);
    EXPECT_FLOAT_EQ(none.x, 0.0f);
    EXPECT_FLOAT_EQ(none.y, 0.0f);
    EXPECT_EQ(module->GetCursorIndex(nullptr, rect, Vector2(1, 1)), 0);
}

TEST_F(TextModuleInterfaceTest, CountFittingCharactersStopsWhereTheAdvancesPassTheWidth)
{
    struct Case
    {
        std::u16string text;
        float width;
        int32_t fitting;
    };
    // The count is the number of characters before the first one whose running advance exceeds the
    // width. The control character is joined on separately because a hex escape takes in every hex
    // digit after it: "\x01a" would be the single character 0x1A. Its -1 differs from the 0 that
    // empty text gives.
    const Case cases[] = {
        {u"aaaa", 13.0f, 2},                 // 6, 12, 18: the third passes
        {u"aaaa", 12.0f, 2},                 // reaching the width is not passing it
        {u"aaaa", 100.0f, 4},                // never passes: the length
        {u"aW", 15.0f, 1},                   // 6, 16
        {std::u16string(1, u'\x01') + u"a", 100.0f, -1}, // no advance first
        {u"", 10.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fitting(c.text, c.width), c.fitting) << c.width;
    EXPECT_EQ(module->CountFittingCharacters(grid, nullptr, 4, 10.0f, 0, 0), -1) << "no text";
}

TEST(PrintableCharacters, FromTheSpaceUp)
{
    // The values 31 and 32 sit on either side of the boundary, and 0xFFFF shows there is no
    // cut-off at the top of the 16-bit range.
    for (const auto& [code, printable] : {std::pair{0u, false}, {31u, false}, {32u, true}, {'a' + 0u, true},
                                          {0xFFFFu, true}})
        EXPECT_EQ(IsPrintableCharacter(code), printable) << code;
}
} // namespace
