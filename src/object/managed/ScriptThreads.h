#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

// The script runtime's domains, threads, collector and reachability scans. A thread other than the main thread
// attaches itself before it touches managed values and detaches before it ends.

// The current domain: the first argument of every creation call.
ScriptDomain* GetScriptDomain();
// Null when the calling thread is not attached: no managed code may run on it then.
ScriptThread* GetCurrentScriptThread();
ScriptThread* AttachScriptThread(ScriptDomain* domain);
void DetachScriptThread(ScriptThread* thread);
int32_t GetScriptMaxGeneration();
// Callers pass GetScriptMaxGeneration for a full collection.
void CollectScriptGarbage(int32_t generation);

ScriptScanState* BeginScriptReachabilityScan(ScriptClass* filterClass, int32_t capacity, ScriptScanCallback callback,
                                             void* userData);
void ScanScriptObject(ScriptObject* object, ScriptScanState* state);
void ScanScriptRoots(ScriptScanState* state);
void EndScriptReachabilityScan(ScriptScanState* state);

// Attachment with nesting, for threads that call managed code now and then
// (the audio engine's callbacks): up to four threads at once, each counted.
constexpr int32_t kScriptThreadAttachmentCount = 4;
// The calling thread's id; a thread attached already only counts up. 0 when
// all records belong to other threads: the thread stays unattached.
uint32_t AttachScriptThreadCounted(ScriptDomain* domain);
// Counts down and detaches at zero; false when the thread has no record.
bool DetachScriptThreadCounted();
