#pragma once

#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "input/MouseEventSynthesis.h"

#include <gtest/gtest.h>

#include <optional>

// An input manager in slot 1 with the key names built, and an empty event queue.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InputManager::InitType();
        input.emplace(MemoryCategory::Default, 0);
        SetManager(kInputManagerSlot, &*input);
        CreateInputEventQueue();
        GetInputEventQueue()->Clear();
        ResetMouseSynthesisState();
    }
    void TearDown() override
    {
        GetInputEventQueue()->Clear();
        SetManager(kInputManagerSlot, nullptr);
        input.reset();
    }
    InputEventQueue& Queue() { return *GetInputEventQueue(); }
    // A key-pair axis on the arrow keys with the given tuning.
    InputAxis& AddKeyPair(const char* name, float sensitivity, float gravity, bool snap)
    {
        InputAxis a;
        a.SetName(name);
        a.SetupKeyPair(GetKeyCodeFromName("right"), GetKeyCodeFromName("left"), 0, 0);
        a.sensitivity = sensitivity;
        a.gravity = gravity;
        a.snap = snap;
        input->GetAxes().push_back(a);
        return input->GetAxes().back();
    }

    std::optional<InputManager> input;
};
