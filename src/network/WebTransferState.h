#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"

#include <atomic>
#include <cstdint>

class JobQueue;
class ScriptDownloadHandler;
class HttpDownloadOperation;

// The web transfers' memory: requests, their records and the private job queue.
constexpr MemoryCategory kWebTransferCategory = MemoryCategory(86);
// The HTTP library's process-wide initialisation: every feature.
constexpr long kHttpLibraryInitAll = 3;
// Source lines of the transfer system's log records.
constexpr int kHttpLibraryInitFailedLine = 969;
constexpr int kWebRequestWithoutModuleLine = 220;
constexpr uint32_t kHttpLibraryInitFailedMode = 17;

// A node of the handler list.
struct WebHandlerNode : ListNode
{
    ScriptDownloadHandler* handler = nullptr;
};

// The web-transfer module's globals. The handler list is the main thread's
// alone and takes no lock; the active requests change on any thread under
// their lock; the library references change only atomically.
struct WebTransferState
{
    WebTransferState() { handlers.InitHead(); }
    WebTransferState(const WebTransferState&) = delete;
    WebTransferState& operator=(const WebTransferState&) = delete;

    uint8_t initialised = 0;
    std::atomic<int32_t> libraryReferences{0};
    // Owned; null until the core-initialised event made it.
    JobQueue* jobQueue = nullptr;
    // Not owned: the script domain of the first request.
    void* scriptDomain = nullptr;
    DynamicArray<HttpDownloadOperation*> activeRequests{kWebTransferCategory};
    CriticalSection activeRequestLock;
    ListNode handlers;
    uint32_t handlerCount = 0;
    // What scripts read back as the current global request handler; not owned.
    void* globalRequestHandler = nullptr;
};

WebTransferState& GetWebTransferState();

// The HTTP library's process-wide entry points; tests install doubles.
struct HttpLibraryCalls
{
    int (*globalInit)(long flags) = nullptr;
    void (*globalCleanup)() = nullptr;
    // A new easy handle, null when none can be made.
    void* (*easyInit)() = nullptr;
};
// Null members put libcurl's own back.
void SetHttpLibraryCalls(const HttpLibraryCalls& calls);
// Once per process: the library's initialisation with every feature; a
// failure is logged, and later calls do nothing either way.
void InitHttpLibraryOnce();
// Lets the next InitHttpLibraryOnce run again (tests only).
void ResetHttpLibraryInitOnce();
void AddHttpLibraryReference();
// Whoever drops the last reference runs the library's process-wide clean-up.
void ReleaseHttpLibraryReference();
// A new libcurl easy handle (through the table), null when none can be made.
void* CreateHttpEasyHandle();
// The script domain the requests use; the module's start-up may hand one in.
void SetWebTransferScriptDomainSource(void* (*source)());
void* CurrentWebTransferScriptDomain();
