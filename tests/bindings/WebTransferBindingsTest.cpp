/*
 * Checks the registered entry point that lists response header names against a real request to a
 * local HTTP server. The fixture starts the job queue, the transfer system and its queue, and
 * takes them down after the test. The entry point is looked up by name in the binding table. The
 * names are asked for before sending, while the reply is held back, and after the end, expecting
 * null twice and then an array.
 */
#include "RenderingBindingsFixture.h"

#include "app/GlobalJobQueue.h"
#include "app/web/WebRequest.h"
#include "app/web/WebTransferModule.h"
#include "bindings/WebTransferBindings.h"
#include "support/http/LocalHttpServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

class WebTransferEntryPointsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        StartDefaultJobQueue();
        StartWebTransferSystem();
        CreateWebTransferJobQueue();
    }
    void TearDown() override
    {
        DestroyWebTransferModule();
        ShutdownDefaultJobQueue();
        RenderingBindingsTest::TearDown();
    }
    // The registered function of a request entry point.
    template <class Function> static Function EntryPoint(const char* name)
    {
        // names ends with a null entry and runs parallel to functions, so one index serves both.
        for (uint32_t i = 0; kWebTransferRequestBindings.names[i] != nullptr; ++i)
        {
            if (std::strcmp(kWebTransferRequestBindings.names[i], name) == 0)
                return reinterpret_cast<Function>(kWebTransferRequestBindings.functions[i]);
        }
        ADD_FAILURE() << name;
        return nullptr;
    }
    static std::vector<std::string> Names(ScriptObject* array)
    {
        std::vector<std::string> names;
        for (ScriptObject* name : Elements<ScriptObject*>(array))
            names.push_back(ScriptStringArg(name).AsString().c_str());
        return names;
    }
    LocalHttpServer server;
};

TEST_F(WebTransferEntryPointsTest, ResponseHeaderNamesOnlyOnceTheRequestHasEnded)
{
    using NamesEntry = ScriptObject* (*)(ScriptObject*);
    const NamesEntry names = EntryPoint<NamesEntry>("GannetCore.Networking.WebTransfer::GetResponseHeaderNames");
    ASSERT_NE(names, nullptr);

    LocalHttpReply reply;
    reply.body = "body";
    reply.headers = {{"X-Zeta", "1"}, {"X-Alpha", "2"}};
    // Holds the reply back for 200 ms, so that the request is still in progress when the names are
    // asked for right after Send.
    reply.delayMs = 200;
    server.SetReply("/h", reply);
    WebRequest* request = WebRequest::Create();
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->SetUrl(server.Url("/h")), 0);
    ScriptObject* managed = NewWrapper();
    SetScriptWrapperTarget(managed, request);
    EXPECT_EQ(names(managed), nullptr) << "created";
    ASSERT_EQ(request->Send(nullptr), 0);
    EXPECT_EQ(names(managed), nullptr) << "in progress";
    // The deadline only ends the wait; the state check below fails the test if the request has not
    // finished by then.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!request->IsDone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(request->GetState(), kWebRequestDone);

    ScriptObject* array = names(managed);
    ASSERT_NE(array, nullptr);
    const std::vector<std::string> got = Names(array);
    std::vector<std::string> inMapOrder;
    for (const HeaderMap::Entry entry : request->GetLastResponse()->headers)
        inMapOrder.push_back(std::string(entry.name));
    EXPECT_EQ(got, inMapOrder);
    // Content-Length is not among the reply's two headers above, so finding it shows that the list
    // covers what was received.
    for (const char* name : {"X-Zeta", "X-Alpha", "Content-Length"})
        EXPECT_NE(std::find(got.begin(), got.end(), name), got.end()) << name;
    // The wrapper's target is cleared before the request is disposed, so it does not go on
    // pointing at it.
    SetScriptWrapperTarget(managed, nullptr);
    request->Dispose();
}

} // namespace
