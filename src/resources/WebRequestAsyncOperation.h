#pragma once

#include "resources/AsyncLoader.h"

class WebRequest;

// What a script waits on after sending a web request: done once the request
// is Done or Failed, with the request's combined progress. It holds a
// reference to the request; its completion runs once from the request's
// finish, on the main job queue.
class WebRequestAsyncOperation final : public AsyncOperation
{
public:
    explicit WebRequestAsyncOperation(WebRequest* request);

    // (download + upload) over the number of handlers, clamped to 0..1; 0
    // without handlers, 1 when done.
    float GetProgress() const override;
    WebRequest* GetRequest() const { return m_Request; }

protected:
    bool IsOperationDone() const override;
    void DeleteSelf() override;

private:
    ~WebRequestAsyncOperation() override;

    WebRequest* m_Request;
};

// Lets the web requests make and complete these (start-up).
void InstallWebRequestAsyncOperations();
