#pragma once

#include "core/containers/String.h"

#include <cstdint>

// The input method's window messages turned into composition text, typed
// characters and input events. The input manager's fields and the input back
// end are reached through ImeInputHooks; without an input manager the messages
// get their default processing.

constexpr uint32_t kMessageImeStartComposition = 0x10D;
constexpr uint32_t kMessageImeEndComposition = 0x10E;
constexpr uint32_t kMessageImeComposition = 0x10F;
constexpr uint32_t kMessageImeNotify = 0x282;
constexpr uint32_t kMessageImeRequest = 0x288;
constexpr uint32_t kMessageCharacter = 0x102;
constexpr uint32_t kMessageLeftButtonDown = 0x201;
constexpr uint32_t kMessageRightButtonDown = 0x204;
constexpr uint32_t kMessageMiddleButtonDown = 0x207;
constexpr uint32_t kImeResultFlag = 0x800;
constexpr uintptr_t kImeNotifyConversionMode = 6;
constexpr uintptr_t kImeRequestCharacterPosition = 6;
// The input event that makes text fields redraw during a composition.
constexpr int32_t kCompositionInputEventType = 4;
// How far below the cursor the candidate window goes.
constexpr int32_t kCandidateOffsetY = 30;

// The character-position request's answer (a point in screen coordinates).
struct ImeCharacterPosition
{
    int32_t x = 0, y = 0;
};

// The input manager's composition fields and the input back end, as the
// input module installs them; without hasInputManager there is none.
struct ImeInputHooks
{
    bool (*hasInputManager)() = nullptr;
    void (*setCompositionString)(const char* utf8) = nullptr;
    void (*appendTypedText)(const char* utf8) = nullptr;
    void (*getCompositionCursor)(float& x, float& y) = nullptr;
    void (*setNativeMode)(uint8_t nativeMode) = nullptr;
    void (*queueInputEvent)(int32_t type, uint16_t character) = nullptr;
    // A character message to the input back end.
    void (*sendCharacter)(void* window, uint16_t unit) = nullptr;
    bool (*isFullScreen)() = nullptr;
    // The window rectangle's left and top.
    void (*getWindowOrigin)(void* window, int32_t& left, int32_t& top) = nullptr;
};
ImeInputHooks& GetImeInputHooks();

// Called by the window procedure after its own handling: true when the
// message was handled, with the procedure's result in result.
bool HandleImeMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);
// One UTF-16 unit appended to the typed text as UTF-8 (nothing when it converts
// to nothing; a surrogate pair gives one character).
void AppendTypedCharacter(uint16_t unit);
