#include "resources/WebRequestAsyncOperation.h"

#include "app/GlobalJobQueue.h"
#include "app/web/WebRequest.h"
#include "app/web/WebTransferModule.h"
#include "network/WebHandlers.h"
#include "support/http/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The operation a script waits on: made by Send, done with the request,
// completed once from the finish, and the last holder frees the request.
TEST(WebRequestAsyncOperationTest, SendMakesAnOperationThatCompletesOnceAndReleasesTheRequest)
{
    StartDefaultJobQueue();
    StartWebTransferSystem();
    CreateWebTransferJobQueue();
    InstallWebRequestAsyncOperations();
    LocalHttpServer server;
    LocalHttpReply reply;
    reply.body = "body";
    reply.delayMs = 200;
    server.SetReply("/a", reply);

    const uint32_t before = GetWebRequestCount();
    WebRequest* request = WebRequest::Create();
    ASSERT_NE(request, nullptr);
    request->SetUrl(server.Url("/a"));
    BufferResponseReceiver* receiver = NewWebHandler<BufferResponseReceiver>();
    request->SetDownloadHandler(receiver);
    void* pending = nullptr;
    ASSERT_EQ(request->Send(&pending), 0);
    auto* operation = static_cast<WebRequestAsyncOperation*>(pending);
    ASSERT_NE(operation, nullptr);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    // The script lets go of the request first: the operation keeps it.
    request->Dispose();
    EXPECT_EQ(GetWebRequestCount(), before + 1);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!operation->IsDone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    // Disposing aborted the transfer.
    EXPECT_EQ(operation->GetRequest()->GetError(), kWebErrorAborted);
    while (operation->GetRefCount() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(operation->GetRefCount(), 1);
    operation->Release();
    EXPECT_EQ(GetWebRequestCount(), before);
    receiver->Release();

    DestroyWebTransferModule();
    SetWebRequestPendingCalls(WebRequestPendingCalls{});
    ShutdownDefaultJobQueue();
}

} // namespace
