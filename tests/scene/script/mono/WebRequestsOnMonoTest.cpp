// Web requests of C# scripts on Mono, over the HTTP transfer and a loopback server.

#include "MonoScriptFixture.h"

#include "app/web/WebTransferModule.h"
#include "bindings/WebRequestBindings.h"
#include "network/HttpDownload.h"
#include "network/WebRequest.h"
#include "support/http/LocalHttpServer.h"

#include <chrono>
#include <thread>

namespace
{

class WebRequestsOnMonoTest : public MonoScriptFixture
{
protected:
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallWebRequestScriptBindings();
        RegisterWebTransferBindings();
        InstallHttpDownloadFactory();
    }
    void TearDown() override
    {
        SetWebRequestFactory(nullptr);
        MonoScriptFixture::TearDown();
    }

    // The managed request's own method on the request, as a script calls it.
    static void CallOn(ScriptObject* request, const char* name, ScriptObject* argument = nullptr)
    {
        const int32_t parameters = argument ? 1 : 0;
        const ScriptMethodRef method = FindScriptMethod(CoreScriptClasses().WebRequestClass, name, parameters);
        ASSERT_FALSE(method.IsNull()) << name;
        ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(request, method);
        if (argument)
            context.PushObject(argument);
        ScriptObject* exception = nullptr;
        context.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << name;
    }
};

// A script disposes its request on the main thread while the transfer's own
// thread is receiving the reply: the transfer is stopped and its thread joined
// there, the managed request is left empty, and a second Dispose() finds
// nothing to give up.
TEST_F(WebRequestsOnMonoTest, AScriptDisposesARequestWhoseTransferIsUnderWay)
{
    LocalHttpServer server;
    LocalHttpReply slow;
    slow.pieces = {"a", "b", "c", "d", "e", "f"};
    slow.pieceDelayMs = 50;
    server.SetReply("/slow", slow);
    LogCapture log;

    ScriptObject* request = NewScriptObject(CoreScriptClasses().WebRequestClass);
    CallOn(request, ".ctor", NewScriptString(server.Url("/slow").c_str()));
    auto* native = static_cast<WebRequestOperation*>(GetScriptWrapperTarget(request));
    ASSERT_NE(native, nullptr);
    // Disposed once the server has the request and is sending the reply's pieces.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Requests().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.Requests().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(75));
    ASSERT_FALSE(native->IsDone()) << "the reply is still coming";
    const auto start = std::chrono::steady_clock::now();
    CallOn(request, "Dispose");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "stopped, not waited for";
    EXPECT_EQ(GetScriptWrapperTarget(request), nullptr);
    CallOn(request, "Dispose");
    EXPECT_EQ(GetScriptWrapperTarget(request), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty()) << LogCapture::Records()[0].message;
}

} // namespace
