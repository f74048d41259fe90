#pragma once

#include "object/managed/ScriptExceptions.h"

// The checks that script entry points make of the node handles scripts pass
// before they touch the node: each kind of bad handle raises its own
// exception (a raise never returns). They only read the handle: any handle
// type with a tracker record, a generation and a static IsValid serves, so
// the bridge needs nothing of the graph code.

extern const char kNullNodeHandleText[];
extern const char kMissingNodeRecordText[];
extern const char kOutdatedNodeHandleText[];
extern const char kEmptyNodeHandleArgumentText[];
extern const char kNodeHandleParameterName[];

// Generation 0: invalid operation; no record: null reference; outdated: invalid operation.
template <class Handle> bool CheckWeakHandle(const Handle& handle)
{
    if (handle.version == 0)
        RaiseInvalidOperation("%s", kNullNodeHandleText);
    if (!handle.record)
        RaiseScriptException("%s", kMissingNodeRecordText);
    if (!Handle::IsValid(handle))
        RaiseInvalidOperation("%s", kOutdatedNodeHandleText);
    return true;
}

// Generation 0: argument exception; no record: true when null is allowed,
// else the argument-null exception; outdated: invalid operation.
template <class Handle> bool CheckWeakHandleArgument(const Handle& handle, bool allowNull)
{
    if (handle.version == 0)
        RaiseArgumentException("%s", kEmptyNodeHandleArgumentText);
    if (!handle.record)
    {
        if (allowNull)
            return true;
        RaiseArgumentNull(kNodeHandleParameterName);
    }
    if (!Handle::IsValid(handle))
        RaiseInvalidOperation("%s", kOutdatedNodeHandleText);
    return true;
}
