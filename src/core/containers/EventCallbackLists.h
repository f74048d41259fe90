#pragma once

#include "core/containers/CallbackList.h"

// The process-wide record of program event lists, one CallbackList per event,
// addressed by an index that both the raising and the listening code know.
// Some of the indexes:
//   10 global settings loaded         11 graphics device about to be created
//   12 graphics and managers ready    13 global managers ready
//   14 device capabilities known
//   15 all objects about to go        16 scene objects destroyed
//   26 quitting                       46 log message (InvokeLogEvent)
//   47 active scene changed           50 graphics-device / plug-in event
// Lists 10 to 13, 15, 16, 26 and 32 run on the main thread; list 4 on the loader
// thread; list 46 on whichever thread logs.
struct EventCallbackLists
{
    static constexpr int kListCount = 51;

    // Constant-initialised, so every list is empty before any static
    // constructor of any file can register.
    constexpr EventCallbackLists() = default;
    EventCallbackLists(const EventCallbackLists&) = delete;
    EventCallbackLists& operator=(const EventCallbackLists&) = delete;

    CallbackList lists[kListCount];
};

EventCallbackLists& GetEventCallbackLists();

// The script domain's reload: listeners drop what they hold of managed code.
constexpr int kScriptDomainReloadEventList = 1;

// The list the scene-switch housekeeping runs first.
constexpr int kSceneSwitchEventList = 8;
