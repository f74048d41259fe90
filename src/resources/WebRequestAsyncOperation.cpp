/*
 * Ties script-side waiting to a web request. At start-up three functions are installed through
 * which the web requests create an operation, complete it or let it go. The operation stores no
 * state of its own and reads completion and progress from the request.
 */
#include "resources/WebRequestAsyncOperation.h"

#include "app/web/WebRequest.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "network/WebTransferState.h"

#include <algorithm>

namespace webasync_detail
{

void* CreateOperation(WebRequest* request)
{
    auto* operation = NewTagged<WebRequestAsyncOperation>(kWebTransferCategory, request);
    // The completion's reference.
    operation->Retain();
    return operation;
}

void CompleteOperation(void* data)
{
    auto* operation = static_cast<WebRequestAsyncOperation*>(data);
    operation->RunCompletionCallbacks();
    operation->Release();
}

// Gives up the completion's reference without running any callbacks.
void ReleaseOperation(void* data)
{
    static_cast<WebRequestAsyncOperation*>(data)->Release();
}

} // namespace webasync_detail

WebRequestAsyncOperation::WebRequestAsyncOperation(WebRequest* request) : m_Request(request)
{
    m_Request->AddReference();
}

WebRequestAsyncOperation::~WebRequestAsyncOperation()
{
    // The last reference aborts and destroys the request.
    m_Request->Release();
}

// Frees with the category that CreateOperation allocated under; the two must stay the same.
void WebRequestAsyncOperation::DeleteSelf()
{
    this->~WebRequestAsyncOperation();
    FreeTagged(this, kWebTransferCategory);
}

bool WebRequestAsyncOperation::IsOperationDone() const
{
    return m_Request->IsDone();
}

float WebRequestAsyncOperation::GetProgress() const
{
    if (m_Request->IsDone())
        return 1.0f;
    // With both handlers, download 0.5 and upload 1.0 give 1.5 / 2 = 0.75. Without handlers the
    // early return avoids dividing by zero.
    const int handlers = (m_Request->GetUploadHandler() ? 1 : 0) + (m_Request->GetDownloadHandler() ? 1 : 0);
    if (handlers == 0)
        return 0.0f;
    const float progress =
        (m_Request->GetDownloadProgress() + m_Request->GetUploadProgress()) / float(handlers);
    return std::clamp(progress, 0.0f, 1.0f);
}

void InstallWebRequestAsyncOperations()
{
    WebRequestPendingCalls calls;
    calls.create = &webasync_detail::CreateOperation;
    calls.complete = &webasync_detail::CompleteOperation;
    calls.release = &webasync_detail::ReleaseOperation;
    SetWebRequestPendingCalls(calls);
}
