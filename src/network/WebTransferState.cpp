#include "network/WebTransferState.h"

#include "core/log/LogMessage.h"

#include <curl/curl.h>

namespace
{

int LibcurlGlobalInit(long flags)
{
    return int(curl_global_init(flags));
}

void LibcurlGlobalCleanup()
{
    curl_global_cleanup();
}

void* LibcurlEasyInit()
{
    return curl_easy_init();
}

HttpLibraryCalls s_Calls{&LibcurlGlobalInit, &LibcurlGlobalCleanup, &LibcurlEasyInit};
std::atomic<bool> s_InitDone{false};
void* (*s_DomainSource)() = nullptr;

} // namespace

WebTransferState& GetWebTransferState()
{
    static WebTransferState state;
    return state;
}

void SetHttpLibraryCalls(const HttpLibraryCalls& calls)
{
    s_Calls.globalInit = calls.globalInit ? calls.globalInit : &LibcurlGlobalInit;
    s_Calls.globalCleanup = calls.globalCleanup ? calls.globalCleanup : &LibcurlGlobalCleanup;
    s_Calls.easyInit = calls.easyInit ? calls.easyInit : &LibcurlEasyInit;
}

void InitHttpLibraryOnce()
{
    if (s_InitDone.exchange(true))
        return;
    if (s_Calls.globalInit(kHttpLibraryInitAll) != 0)
        LogMessage("The HTTP library could not be initialised; web requests will fail.", 0, __FILE__,
                   kHttpLibraryInitFailedLine, kHttpLibraryInitFailedMode);
}

void ResetHttpLibraryInitOnce()
{
    s_InitDone.store(false);
}

void AddHttpLibraryReference()
{
    GetWebTransferState().libraryReferences.fetch_add(1);
}

void ReleaseHttpLibraryReference()
{
    if (GetWebTransferState().libraryReferences.fetch_sub(1) == 1)
        s_Calls.globalCleanup();
}

void SetWebTransferScriptDomainSource(void* (*source)())
{
    s_DomainSource = source;
}

void* CurrentWebTransferScriptDomain()
{
    return s_DomainSource ? s_DomainSource() : nullptr;
}

void* CreateHttpEasyHandle()
{
    return s_Calls.easyInit();
}
