#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Where a native code address lies in managed code.
struct ScriptFrameInfo
{
    int32_t line = 0;
    String sourceFile;
    String methodName;
    String fullMethodName;
    // The image (assembly) that holds the method's class.
    String imageName;
};

// Fills info for an address in a managed method's compiled code. False, info
// unchanged, before scripting is up, without a current domain and for an
// address outside managed code. Without a source location line and file keep
// what the caller put there.
bool GetScriptFrameInfo(const void* address, ScriptFrameInfo& info);
