#pragma once

#include <cstdint>

// Finds another running instance of the player. Only the look-up's answer
// exists so far: with no guard built yet no other instance is ever found,
// unless a probe is installed.
class SingleInstanceGuard
{
public:
    bool FindRunningInstance();
    // Raises the window of the instance that was found.
    void BringOtherInstanceToFront();
    // The main window procedure offers every message here first; a non-zero
    // answer is returned at once. Nothing answers until the guard is built.
    intptr_t AnswerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
};

// Created on first use; kept in the shell state.
SingleInstanceGuard& GetSingleInstanceGuard();
void DeleteSingleInstanceGuard();

using RunningInstanceProbe = bool (*)();
void SetRunningInstanceProbe(RunningInstanceProbe probe);
