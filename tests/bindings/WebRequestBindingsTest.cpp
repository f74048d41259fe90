/*
 * Drives the script-facing web request calls against a factory that hands out requests finished by
 * hand, so no network takes part. Start builds the managed arguments and calls WebRequestStart,
 * which reaches MakeScriptedRequest; that records what arrived in g_Started and leaves the new
 * request in g_Last. A test then sets data, done or the error text on that request and checks what
 * the getters answer for the wrapper. The factory is global, so SetUp installs it and TearDown
 * removes it after disposing the started wrappers, with a live count showing whether a request was
 * left behind.
 */
#include "RenderingBindingsFixture.h"

#include "bindings/TextureBindings.h"
#include "bindings/WebRequestBindings.h"
#include "gfx/textures/Texture2D.h"
#include "network/WebTransferState.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// A request the test finishes by hand, standing in for a transport.
class ScriptedRequest final : public WebRequestOperation
{
public:
    // The count goes up here and down in the destructor, so a test sees a release by the number
    // alone, without touching a request that may be gone.
    ScriptedRequest() : WebRequestOperation(0, Hash128{}, 0) { ++s_Live; }
    ~ScriptedRequest() override { --s_Live; }
    bool IsDone() override { return done; }
    // Success needs both done and an empty error text. A test can also set an error while done is
    // false, which is how the failure case below is made.
    bool IsSucceeded() override { return done && GetErrorText().empty(); }
    const uint8_t* GetReceivedData(int32_t& length) override
    {
        // The length is written in both cases, so the caller reads 0 together with the null
        // pointer when no bytes are held.
        length = int32_t(data.size());
        return data.empty() ? nullptr : data.data();
    }

    bool done = false;
    std::vector<uint8_t> data;
    static inline int s_Live = 0;
};

// What the latest factory call received, copied into owned strings so that it can be read after
// the call has returned.
struct Started
{
    std::string url;
    uint32_t bodySize = 0;
    std::string body;
    std::map<std::string, std::string> headers;
};
Started g_Started;
// Not an owner: the next start overwrites it, and disposing the wrapper destroys the request it
// points to.
ScriptedRequest* g_Last = nullptr;

WebRequestOperation* MakeScriptedRequest(const char* url, const void* body, uint32_t bodySize,
                                         const WebHeaderMap& headers, int32_t, const Hash128&, uint32_t)
{
    // Clears what an earlier start left; otherwise a request without a body would still show the
    // body of the one before it.
    g_Started = {};
    g_Started.url = url;
    g_Started.bodySize = bodySize;
    // The pointer decides, not the size: without post data bodySize arrives as 4294967295, which
    // must not be used as a length to copy.
    if (body)
        g_Started.body.assign(static_cast<const char*>(body), bodySize);
    for (const auto& [name, value] : headers)
        g_Started.headers[name.c_str()] = value.c_str();
    g_Last = NewTagged<ScriptedRequest>(kWebRequestCategory);
    return g_Last;
}

class WebRequestBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        SetWebRequestFactory(&MakeScriptedRequest);
    }
    void TearDown() override
    {
        // Requests a test has already disposed are passed in again, which works because a second
        // dispose finds nothing to release.
        for (ScriptObject* request : requests)
            WebRequestDispose(request, 0);
        SetWebRequestFactory(nullptr);
        EXPECT_EQ(ScriptedRequest::s_Live, 0) << "every request was given up";
        RenderingBindingsTest::TearDown();
    }
    // headers is a flat list of name, value, name, value, handed over as it is so that the pairing
    // is done by the code under test. The wrapper is kept in requests, which is how TearDown finds
    // it.
    ScriptObject* Start(const char* url, ScriptObject* post = nullptr, std::vector<const char*> headers = {})
    {
        ScriptObject* self = NewWrapper();
        ScriptObject* names = NewScriptArray(runtime.CoreClass("String"), kScriptReferenceSize, uint32_t(headers.size()));
        for (size_t i = 0; i < headers.size(); ++i)
            SetScriptArrayElementRef(names, uint32_t(i), Text(headers[i]));
        WebRequestStart(self, Text(url), post, names);
        requests.push_back(self);
        return self;
    }

    // A null string becomes "<null>", so a check can tell a missing string from an empty one.
    static std::string TextOf(ScriptObject* string)
    {
        return string ? ScriptStringToStdString(string).c_str() : "<null>";
    }
    static ScriptObject* NewTexture(int32_t width, int32_t height)
    {
        ScriptObject* self = NewWrapper();
        Texture2DCreate(self, width, height, kTexFormatR8G8B8A8, false, false, 0);
        return self;
    }

    std::vector<ScriptObject*> requests;
};

TEST_F(WebRequestBindingsTest, AStartedRequestCarriesItsUrlBodyAndHeadersAndIsDisposedOnce)
{
    // An odd last element is ignored; a later equal name wins.
    ScriptObject* self = Start("http://example.test/a", Bytes({'h', 'i'}),
                               {"Accept", "text/plain", "X-Id", "1", "X-Id", "2", "Dangling"});
    EXPECT_EQ(g_Started.url, "http://example.test/a");
    EXPECT_EQ(g_Started.body, "hi");
    EXPECT_EQ(g_Started.headers, (std::map<std::string, std::string>{{"Accept", "text/plain"}, {"X-Id", "2"}}));
    EXPECT_EQ(TextOf(WebRequestGetUrl(self)), "http://example.test/a");
    // No post data is told apart from an empty one.
    Start("http://example.test/b");
    EXPECT_EQ(g_Started.bodySize, uint32_t(-1));
    Start("http://example.test/c", Bytes({}));
    EXPECT_EQ(g_Started.bodySize, 0u);

    // One request each for /a, /b and /c. The first dispose of /a takes the count to 2, its repeat
    // leaves it there, and disposing requests[1], which is /b, takes it to 1; /c is left to
    // TearDown.
    EXPECT_EQ(ScriptedRequest::s_Live, 3);
    WebRequestDispose(self, 0);
    EXPECT_EQ(ScriptedRequest::s_Live, 2);
    WebRequestDispose(self, 1);
    EXPECT_EQ(ScriptedRequest::s_Live, 2) << "the second dispose finds nothing";
    for (const auto& call : std::vector<std::function<void()>>{[&] { WebRequestGetText(self); },
                                                                [&] { WebRequestIsDone(self); },
                                                                [&] { WebRequestSetPriority(self, 1); }})
        EXPECT_NE(Raised(call).find(kWebRequestUnusableText), std::string::npos);
    // Released on a job when there is no queue: at once.
    WebRequestDispose(requests[1], 1);
    EXPECT_EQ(ScriptedRequest::s_Live, 1);
}

TEST_F(WebRequestBindingsTest, BytesAreEmptyUntilDoneAndNullOnceTheResultsAreGone)
{
    ScriptObject* self = Start("http://example.test/data");
    ScriptedRequest* request = g_Last;
    ScriptObject* pending = WebRequestGetBytes(self);
    ASSERT_NE(pending, nullptr) << "neither done nor failed: an empty array, not null";
    EXPECT_EQ(GetScriptArrayLength(pending), 0u);
    EXPECT_EQ(WebRequestIsDone(self), 0);
    EXPECT_EQ(WebRequestGetError(self), nullptr);

    request->data = {'o', 'k', '!'};
    request->done = true;
    EXPECT_EQ(Elements<uint8_t>(WebRequestGetBytes(self)), (std::vector<uint8_t>{'o', 'k', '!'}));
    EXPECT_EQ(TextOf(WebRequestGetText(self)), "ok!");
    EXPECT_EQ(WebRequestGetBytesReceived(self), 3);
    EXPECT_EQ(WebRequestHasSucceeded(self), 1);
    WebRequestSetPriority(self, 7);
    EXPECT_EQ(request->GetPriority(), 7);

    // A failed request hands out what it got, and its error.
    request->done = false;
    // done is false again, so the error text alone opens the three received bytes; with neither
    // set, the same call gave an empty array above.
    request->SetErrorText("refused");
    EXPECT_EQ(GetScriptArrayLength(WebRequestGetBytes(self)), 3u);
    EXPECT_EQ(TextOf(WebRequestGetError(self)), "refused");

    LogCapture log;
    // The state outranks data and error: the request still holds its three bytes, yet the getters
    // answer null.
    request->SetState(WebRequestOperation::kWebRequestResultsGone);
    EXPECT_EQ(WebRequestGetBytes(self), nullptr);
    EXPECT_EQ(WebRequestGetTexture(self, 0), nullptr);
    EXPECT_TRUE(Logged("can no longer deliver"));
}

TEST_F(WebRequestBindingsTest, ADoneRequestsImageBecomesATextureAndFillsOne)
{
    // Encoding a real 3 by 2 texture gives valid PNG bytes of known size, so a width of 3 later
    // shows that the image was decoded.
    ScriptObject* source = NewTexture(3, 2);
    const std::vector<uint8_t> png = Elements<uint8_t>(Texture2DEncodeToPNG(source));
    ScriptObject* self = Start("http://example.test/image.png");
    // The bytes are in place before done is set, so the early calls show that done holds the image
    // back, not a lack of data.
    g_Last->data = png;

    // Not done yet: an empty texture; and no texture to fill is only refused once done.
    ScriptObject* early = WebRequestGetTexture(self, 0);
    ASSERT_NE(early, nullptr);
    EXPECT_NE(Native<Texture2D>(early)->GetDataWidth(), 3);
    WebRequestLoadImageIntoTexture(self, nullptr);

    g_Last->done = true;
    ScriptObject* texture = WebRequestGetTexture(self, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Native<Texture2D>(texture)->GetDataWidth(), 3);
    EXPECT_EQ(Native<Texture2D>(texture)->GetDataHeight(), 2);
    // Starts at 1 by 1, so the width of 3 afterwards has to come from the loaded image.
    ScriptObject* target = NewTexture(1, 1);
    WebRequestLoadImageIntoTexture(self, target);
    EXPECT_EQ(Native<Texture2D>(target)->GetDataWidth(), 3);
    EXPECT_NE(Raised([&] { WebRequestLoadImageIntoTexture(self, nullptr); }).find("NullReference"), std::string::npos);

    // Without an audio module there is no clip and no video texture; an image is no package.
    EXPECT_EQ(WebRequestGetAudioClip(self, 1, 0, 0), nullptr);
    EXPECT_EQ(WebRequestGetVideoTexture(self), nullptr);
    EXPECT_EQ(WebRequestGetPackage(self), nullptr);
}

TEST_F(WebRequestBindingsTest, TextNowNoticesAndTheGlobalHandler)
{
    // The transport answers only later: nothing yet, and the request is given up.
    EXPECT_EQ(TextOf(WebRequestFetchTextNow(Text("http://example.test/now"))), "");
    // The fetch makes its request and destroys it before returning, since no wrapper exists
    // through which it could be disposed later.
    EXPECT_EQ(ScriptedRequest::s_Live, 0);
    // Without a transport every request ends at once with an error.
    SetWebRequestFactory(nullptr);
    ScriptObject* self = Start("http://example.test/none");
    EXPECT_EQ(WebRequestIsDone(self), 1);
    EXPECT_NE(TextOf(WebRequestGetError(self)), "<null>");

    LogCapture log;
    // Null and a string of the single accepted character stay silent, while the ordinary text
    // below is logged.
    WebRequestCheckNotice(nullptr);
    WebRequestCheckNotice(Text(std::string(1, kWebNoticeAccepted).c_str()));
    EXPECT_TRUE(LogCapture::Records().empty());
    WebRequestCheckNotice(Text("terms changed"));
    EXPECT_TRUE(Logged("terms changed"));

    int marker = 0;
    GetWebTransferState().globalRequestHandler = &marker;
    void* handler = nullptr;
    WebRequestGetGlobalHandler(&handler);
    EXPECT_EQ(handler, &marker);
    // marker lives on this test's stack, so the global must not keep its address after the test
    // returns.
    GetWebTransferState().globalRequestHandler = nullptr;
}

} // namespace
