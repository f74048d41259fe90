#pragma once

#include <cstdint>

// Kinds of input event.
enum InputEventType : int32_t
{
    kInputMouseDown = 0,
    kInputMouseUp = 1,
    kInputMouseMove = 2,
    kInputMouseDrag = 3,
    kInputKeyDown = 4,
    kInputKeyUp = 5,
    kInputScrollWheel = 6,
    kInputRepaint = 7,
    kInputIgnore = 11,
    kInputUsed = 16,
};

// Modifier bits.
enum InputModifiers : int32_t
{
    kModifierShift = 0x1,
    kModifierControl = 0x2,
    kModifierAlt = 0x4,
    kModifierCommand = 0x8,
    kModifierCapsLock = 0x20,
    kModifierFunctionKey = 0x40,
};

// One discrete input event: a click, a key stroke, a character, a motion.
// The record owns its command name; copies duplicate it.
struct InputEvent
{
    // Type 11 with every other field 0 and the given display.
    explicit InputEvent(int32_t display = 0);
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    // A copy of the text, or none for null.
    void SetCommandName(const char* name);
    const char* GetCommandName() const { return commandName; }

    int32_t type;
    // Pixels, origin at the top left of the view.
    float mouseX, mouseY;
    float deltaX, deltaY;
    int32_t button;
    int32_t modifiers;
    float pressure;
    int32_t clickCount;
    uint16_t character;
    uint16_t keyCode;
    int32_t displayIndex;

private:
    char* commandName;

public:
    uint8_t repeat;
};
