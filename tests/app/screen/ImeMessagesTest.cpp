/*
 * Sends window messages to HandleImeMessage and checks its effects on a recorded input state. A
 * true return means the message was dealt with here and result holds the answer; false passes it
 * on to default processing. The handler reaches the outside through a table of hooks and a source
 * of IME contexts, and the fixture replaces both. The hooks have no captures and find the running
 * test through g_Recorded, which must be set before the first message.
 */
#include "app/screen/ImeMessages.h"
#include "platform/windows/ImeContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct InputState
{
    std::string compositionString;
    std::string inputString;
    float compositionCursorPos[2] = {0, 0};
    uint8_t imeNativeMode = 0;
    bool exists = true;
};

struct Recorded
{
    InputState state;
    std::vector<int32_t> events;
    std::vector<uint16_t> characters;
    bool fullScreen = false;
};
Recorded* g_Recorded = nullptr;

class ImeMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Recorded = &recorded;
        ImeInputHooks& hooks = GetImeInputHooks();
        hooks.hasInputManager = [] { return g_Recorded->state.exists; };
        hooks.setCompositionString = [](const char* text) { g_Recorded->state.compositionString = text; };
        hooks.appendTypedText = [](const char* text) { g_Recorded->state.inputString += text; };
        hooks.getCompositionCursor = [](float& x, float& y) {
            x = g_Recorded->state.compositionCursorPos[0];
            y = g_Recorded->state.compositionCursorPos[1];
        };
        hooks.setNativeMode = [](uint8_t mode) { g_Recorded->state.imeNativeMode = mode; };
        hooks.queueInputEvent = [](int32_t type, uint16_t) { g_Recorded->events.push_back(type); };
        hooks.sendCharacter = [](void*, uint16_t unit) { g_Recorded->characters.push_back(unit); };
        hooks.isFullScreen = [] { return g_Recorded->fullScreen; };
        // An origin away from zero, so that a position computed without it would be noticed.
        hooks.getWindowOrigin = [](void*, int32_t& left, int32_t& top) {
            left = 100;
            top = 50;
        };
        SetImeContextSource(&source);
    }
    void TearDown() override
    {
        // The default table comes back before g_Recorded turns null, so no hook that reads it
        // stays installed.
        GetImeInputHooks() = ImeInputHooks();
        SetImeContextSource(nullptr);
        g_Recorded = nullptr;
    }
    bool Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        // No test expects -7, so a 0 or 1 read afterwards was written by the handler.
        result = -7;
        return HandleImeMessage(window, message, wParam, lParam, result);
    }

    Recorded recorded;
    FakeImeContextSource source;
    // Only has to be some non-null pointer; the hooks set above ignore their window argument.
    void* window = &recorded;
    intptr_t result = 0;
};

TEST_F(ImeMessagesTest, CompositionWithAResultUpdatesBothStrings)
{
    source.context.composition = {0x65E5, 0x672C};
    source.context.result = {u'a', 0xD83D, 0xDE00};
    EXPECT_TRUE(Send(kMessageImeComposition, 0, kImeResultFlag));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recorded.state.compositionString, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(recorded.events, std::vector<int32_t>{kCompositionInputEventType});
    // The surrogate pair stays two entries here, because sendCharacter takes one UTF-16 unit per
    // call.
    EXPECT_EQ(recorded.characters, (std::vector<uint16_t>{u'a', 0xD83D, 0xDE00}));
    // The pair is one character in the typed text.
    EXPECT_EQ(recorded.state.inputString, "a\xF0\x9F\x98\x80");
    // The default context was associated on first use and every context released.
    EXPECT_TRUE(source.associated);
    EXPECT_EQ(source.held, 0);

    // Clears the composition string yet returns false, so the message still gets its default
    // processing.
    EXPECT_FALSE(Send(kMessageImeEndComposition));
    EXPECT_TRUE(recorded.state.compositionString.empty());
}

TEST_F(ImeMessagesTest, AClickCommitsThePendingComposition)
{
    source.context.composition = {u'x', u'y'};
    // The pending text is typed and the context closed, but the click is not used up: false lets
    // it go on to whatever was clicked.
    EXPECT_FALSE(Send(kMessageLeftButtonDown));
    EXPECT_EQ(recorded.state.inputString, "xy");
    EXPECT_FALSE(source.context.isOpen);
    EXPECT_TRUE(source.context.composition.empty());
    // Nothing pending: the click only goes on.
    EXPECT_FALSE(Send(kMessageMiddleButtonDown));
    EXPECT_EQ(recorded.state.inputString, "xy");
}

TEST_F(ImeMessagesTest, CandidateNotificationsAreSwallowedOnlyInFullScreen)
{
    for (uintptr_t notification : {3u, 4u, 5u})
        EXPECT_FALSE(Send(kMessageImeNotify, notification)) << notification;
    recorded.fullScreen = true;
    for (uintptr_t notification : {3u, 4u, 5u})
    {
        EXPECT_TRUE(Send(kMessageImeNotify, notification)) << notification;
        EXPECT_EQ(result, 0);
    }
    // Another code passes even in full screen, so the swallowing hangs on the three codes above
    // and not on the message.
    EXPECT_FALSE(Send(kMessageImeNotify, 2));
    // 0x9 has bits 0 and 3 set, but the stored mode is 1: it is reduced to a flag and not copied.
    source.context.conversionMode = 0x9;
    EXPECT_FALSE(Send(kMessageImeNotify, kImeNotifyConversionMode));
    EXPECT_EQ(recorded.state.imeNativeMode, 1);
    EXPECT_TRUE(Send(kMessageImeStartComposition));
    EXPECT_EQ(result, 0);
}

TEST_F(ImeMessagesTest, CharacterPositionIsBelowTheCursorInTheWindow)
{
    recorded.state.compositionCursorPos[0] = 12.9f;
    recorded.state.compositionCursorPos[1] = 7.2f;
    ImeCharacterPosition position;
    EXPECT_TRUE(Send(kMessageImeRequest, kImeRequestCharacterPosition, reinterpret_cast<intptr_t>(&position)));
    EXPECT_EQ(result, 1);
    // The cursor is cut to whole pixels, not rounded: 100 + 12 = 112, where rounding 12.9 would
    // give 113.
    EXPECT_EQ(position.x, 112);
    EXPECT_EQ(position.y, 50 + 7 + kCandidateOffsetY);
    // A different request is declined although the structure passed with it is valid.
    EXPECT_FALSE(Send(kMessageImeRequest, 5, reinterpret_cast<intptr_t>(&position)));
}

TEST_F(ImeMessagesTest, WithoutAnInputManagerMessagesGetTheirDefaultProcessing)
{
    recorded.state.exists = false;
    source.associated = true;
    EXPECT_FALSE(Send(kMessageImeStartComposition));
    // A context taken before the handler gives up has to be released all the same.
    EXPECT_EQ(source.held, 0);
    SetImeContextSource(nullptr);
    EXPECT_FALSE(Send(kMessageImeStartComposition));
}

} // namespace
