#pragma once

#include "core/memory/Allocation.h"
#include "platform/speech/SpeechObjects.h"

// Blocks the calling thread until the operation ends. On success the produced
// object comes back referenced through result; otherwise the operation's
// error code (or E_FAIL when the wait itself failed).
HResult WaitForAsyncOperation(MemoryCategory category, SpeechAsyncOperation* operation, SpeechObject** result);
