#pragma once

#include <cstdint>

// The frame hook of the request pump: ahead of the fixed-step block and the
// script update hooks.
constexpr int kWebTransferPumpHookSlot = 11;
// The event lists the transfer system listens to.
constexpr int kWebScriptDomainReloadList = 1;
constexpr int kWebCoreInitialisedList = 12;
// The private job queue: 16 workers with 32 KiB of temporary memory each,
// bound to no core, at worker priority 2.
constexpr int32_t kWebTransferWorkerCount = 16;
constexpr uint32_t kWebTransferWorkerTempSize = 32 * 1024;
constexpr uint32_t kWebTransferQueueFlags = 2;
constexpr int32_t kWebTransferWorkerPriority = 2;

// The module's initialiser (sixth in the fixed order): appends the bindings,
// create and destroy callbacks, without user data, in that order.
void RegisterModule_WebTransfers();
void RegisterWebTransferBindings();
// Starts the transfer system and installs the pump.
void CreateWebTransferModule();
// The older download's waiters (HttpDownloadCallWhenDone) run on the deferred-call queue.
void InstallHttpDownloadDeferredCalls();
// Aborts running transfers, stops the job queue, drops the module's library
// reference and leaves the module not initialised; nothing when it is not.
void DestroyWebTransferModule();
// Once per frame: runs the completion callbacks of the web requests that
// ended, then polls every script download handler and drops the finished.
void PumpScriptDownloadHandlers();

// Once until destroyed: one library reference, the library's initialisation,
// and the listeners on event lists 1 and 12.
void StartWebTransferSystem();
// The event-list-12 listener: the private job queue, when there is none.
void CreateWebTransferJobQueue();

// The three binding tables (script-visible names and functions side by side,
// each ending with a null name), handed in by the bindings folder; registered
// in their order by RegisterWebTransferBindings.
constexpr int kWebTransferBindingTableCount = 3;
void SetWebTransferBindingTable(int index, const char* const* names, const void* const* functions);
