#pragma once

#include "platform/speech/ScriptedSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"

#include <gtest/gtest.h>

// Speech tests on the scripted runtime: the event queue, the runtime
// installed with the given script callbacks, and the phrase system freed after.
class ScriptedSpeechFixture : public ::testing::Test
{
protected:
    void Begin(const SpeechScriptCallbacks& callbacks)
    {
        m_Queue = EnsureEventQueue();
        SetSpeechScriptCallbacks(callbacks);
        ResetSpeechRecognitionSupport();
        m_Platform.Install();
    }
    void End()
    {
        SpeechCommandSystem::DestroyInstance();
        Settle();
        m_Platform.Uninstall();
        ResetSpeechRecognitionSupport();
        SetSpeechScriptCallbacks({});
    }
    // Lets the runtime complete what it was asked and dispatches the events, until both are quiet.
    void Settle()
    {
        for (int i = 0; i < 16; ++i)
        {
            m_Platform.WaitIdle();
            m_Queue->Dispatch();
        }
    }

    EventQueue* m_Queue = nullptr;
    ScriptedSpeechPlatform m_Platform;
};
