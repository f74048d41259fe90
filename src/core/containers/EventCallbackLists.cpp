/*
 * Owns the single process-wide record of event lists and returns it.
 */
#include "core/containers/EventCallbackLists.h"

static constinit EventCallbackLists s_EventCallbackLists;

EventCallbackLists& GetEventCallbackLists()
{
    return s_EventCallbackLists;
}
