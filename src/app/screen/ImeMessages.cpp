#include "app/screen/ImeMessages.h"

#include "core/text/UnicodeConversion.h"
#include "platform/windows/ImeContext.h"

#include <vector>

namespace {

ImeInputHooks s_Hooks;
// A character beyond the basic plane arrives as two units; the first waits here.
uint16_t s_PendingHighSurrogate = 0;

void AppendCodePoint(uint32_t c)
{
    char bytes[5];
    int n = 0;
    if (c < 0x80)
        bytes[n++] = char(c);
    else if (c < 0x800)
    {
        bytes[n++] = char(0xC0 | (c >> 6));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        bytes[n++] = char(0xE0 | (c >> 12));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    else
    {
        bytes[n++] = char(0xF0 | (c >> 18));
        bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    bytes[n] = 0;
    if (s_Hooks.appendTypedText)
        s_Hooks.appendTypedText(bytes);
}

void DeliverUnits(void* window, const std::vector<uint16_t>& units)
{
    for (uint16_t unit : units)
    {
        if (s_Hooks.sendCharacter)
            s_Hooks.sendCharacter(window, unit);
        AppendTypedCharacter(unit);
    }
}

String ToUtf8(const std::vector<uint16_t>& units)
{
    Utf16Array array(MemoryCategory::Temporary);
    for (uint16_t unit : units)
        array.PushBack(unit);
    String text;
    if (!Utf16ArrayToString(array, text))
        text.clear();
    array.Free();
    return text;
}

bool HasInputManager()
{
    return s_Hooks.hasInputManager && s_Hooks.hasInputManager();
}

void SetComposition(const char* text)
{
    if (s_Hooks.setCompositionString)
        s_Hooks.setCompositionString(text);
}

bool HandleWithContext(ImeContext& context, void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t& result)
{
    switch (message)
    {
    case kMessageImeEndComposition:
        SetComposition("");
        return false;
    case kMessageImeComposition:
    {
        const std::vector<uint16_t> composition = context.GetString(kImeCompositionString);
        if (!composition.empty())
        {
            SetComposition(ToUtf8(composition).c_str());
            if (s_Hooks.queueInputEvent)
                s_Hooks.queueInputEvent(kCompositionInputEventType, 0);
        }
        if (uintptr_t(lParam) & kImeResultFlag)
            DeliverUnits(window, context.GetString(kImeResultString));
        result = 0;
        return true;
    }
    case kMessageLeftButtonDown:
    case kMessageRightButtonDown:
    case kMessageMiddleButtonDown:
    {
        // A click ends a pending composition: what was composed is typed first.
        const std::vector<uint16_t> pending = context.GetString(kImeCompositionString);
        if (!pending.empty())
        {
            DeliverUnits(window, pending);
            context.SetOpenStatus(false);
            context.SetCompositionString({});
        }
        return false;
    }
    case kMessageImeNotify:
        if (wParam == kImeNotifyConversionMode && s_Hooks.setNativeMode)
            s_Hooks.setNativeMode(uint8_t(context.GetConversionMode() & 1));
        if (s_Hooks.isFullScreen && s_Hooks.isFullScreen() && wParam >= 3 && wParam <= 5)
        {
            result = 0;
            return true;
        }
        return false;
    case kMessageImeStartComposition:
        result = 0;
        return true;
    case kMessageImeRequest:
        if (wParam == kImeRequestCharacterPosition && lParam != 0)
        {
            int32_t left = 0, top = 0;
            if (s_Hooks.getWindowOrigin)
                s_Hooks.getWindowOrigin(window, left, top);
            float x = 0, y = 0;
            if (s_Hooks.getCompositionCursor)
                s_Hooks.getCompositionCursor(x, y);
            ImeCharacterPosition* position = reinterpret_cast<ImeCharacterPosition*>(lParam);
            position->x = int32_t(x) + left;
            position->y = int32_t(y) + top + kCandidateOffsetY;
            result = 1;
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

ImeInputHooks& GetImeInputHooks()
{
    return s_Hooks;
}

void AppendTypedCharacter(uint16_t unit)
{
    if (!HasInputManager())
        return;
    if (unit >= 0xD800 && unit <= 0xDBFF)
    {
        s_PendingHighSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
    {
        if (s_PendingHighSurrogate)
            AppendCodePoint(0x10000 + ((uint32_t(s_PendingHighSurrogate) - 0xD800) << 10) + (unit - 0xDC00));
        s_PendingHighSurrogate = 0;
        return;
    }
    s_PendingHighSurrogate = 0;
    AppendCodePoint(unit);
}

bool HandleImeMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result)
{
    ImeContextSource* source = GetImeContextSource();
    if (!source)
        return false;
    ImeContext* context = source->GetContext(window);
    if (!HasInputManager())
    {
        if (context)
            source->ReleaseContext(window, context);
        return false;
    }
    if (!context)
    {
        source->AssociateDefaultContext(window);
        context = source->GetContext(window);
        if (!context)
            return false;
    }
    const bool handled = HandleWithContext(*context, window, message, wParam, lParam, result);
    source->ReleaseContext(window, context);
    return handled;
}
