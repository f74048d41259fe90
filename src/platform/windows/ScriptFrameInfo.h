#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Where a native code address lies in managed code, as the script runtime
// answers it: the call-stack walkers print managed frames from it.
struct ScriptFrameInfo
{
    int32_t line = 0;
    String sourceFile;
    String methodName;
    String fullMethodName;
    // The image (assembly) that holds the method's class.
    String imageName;
};
