#pragma once

#include "core/containers/String.h"
#include "network/HeaderMap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

class RequestBodySource;
class ResponseReceiver;

// Request methods of an attempt.
enum WebRequestMethod : int32_t
{
    kWebMethodGet = 0,
    kWebMethodPost = 1,
    kWebMethodPut = 2,
    kWebMethodHead = 3,
    kWebMethodCustom = 4,
};

// Results of an attempt that do not come from the library.
constexpr int32_t kWebErrorNoHandle = 3;
constexpr int32_t kWebErrorWriteFailed = 11;
constexpr int32_t kWebErrorAborted = 17;
constexpr int32_t kWebErrorUnknownMethod = 36;

// The user agent of every request.
constexpr const char* kWebUserAgent = "Gannet Player";

// What one attempt received besides the body.
struct WebTransferResponse
{
    HeaderMap headers;
};

// The schemes an attempt after a redirect may use.
constexpr const char* kRedirectProtocols = "http,https,ftp,ftps";

// The redirect statuses: 3xx but 304 (not modified) and 306 (unused).
bool IsRedirectStatus(long status);

// The attempt's time limit in whole seconds (0 none): the milliseconds taken
// as unsigned, anything under a second rounded up to one.
long TransferTimeoutSeconds(int32_t timeoutMs);

// The library's result code as a web request error; unlisted codes give 2.
int32_t MapTransferResult(int code);

// What proxy discovery decided for a URL.
struct ProxyChoice
{
    bool hasExceptions = false;
    String exceptions;
    bool hasProxy = false;
    String proxy;
};
// The proxy settings of a URL: none for local files; else the exception and
// proxy variables; else the system proxy list's entry for plain HTTP, or its
// one proxy for every protocol.
ProxyChoice ChooseProxySettings(std::string_view url);
// A proxy setting as the log shows it: credentials before the host masked.
String ProxyTextForLog(std::string_view proxy);
// Sets the choice on a libcurl easy handle (logging what it takes).
void ApplyProxySettings(void* easyHandle, std::string_view url);

// One request's exchanges over libcurl's easy interface: the handle is made
// once and reused for every attempt; each attempt hands the body to the
// download handler, header lines to the response and reads the upload
// handler. Perform and the callbacks run on the transfer's worker; Abort may
// come from any thread.
class WebRequestTransfer
{
public:
    WebRequestTransfer();
    ~WebRequestTransfer();
    WebRequestTransfer(const WebRequestTransfer&) = delete;
    WebRequestTransfer& operator=(const WebRequestTransfer&) = delete;

    // One attempt; a web request error (0 success). Timeout in milliseconds,
    // taken as unsigned, 0 for none.
    int32_t Perform(const char* url, int32_t timeoutMs, int32_t method, const char* customMethod, bool chunked,
                    bool useContinue, const HeaderMap& headers, RequestBodySource* upload, ResponseReceiver* download,
                    WebTransferResponse* response);
    // The last response's HTTP status.
    long GetResponseCode() const;
    int32_t FreeHeaderList();
    // 17 once aborted, else 0.
    int32_t IsAborted() const { return m_Aborted.load(std::memory_order_acquire) ? kWebErrorAborted : 0; }
    void Abort() { m_Aborted.store(1, std::memory_order_release); }
    // After a redirect the target comes from the server: only the schemes
    // libcurl itself would follow are allowed, so a Location cannot turn the
    // next attempt into a read of a local file. The first attempt allows all.
    void SetFollowingRedirect(bool following) { m_FollowingRedirect = following; }
    // The libcurl easy handle (null when none could be made).
    void* GetEasyHandle() const { return m_Easy; }

private:
    static size_t OnData(char* data, size_t size, size_t count, void* context);
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnRead(char* buffer, size_t size, size_t count, void* context);
    static int OnProgress(void* context, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                          int64_t uploaded);
    int Progress(double downloadTotal);
    void ReportContentLength(double length);

    std::atomic<uint8_t> m_Aborted{0};
    void* m_Easy = nullptr;
    uintptr_t m_Unused = 0;
    uint8_t m_LengthReported = 0;
    bool m_FollowingRedirect = false;
    struct curl_slist* m_HeaderList = nullptr;
    WebTransferResponse* m_Response = nullptr;
    RequestBodySource* m_Upload = nullptr;
    ResponseReceiver* m_Download = nullptr;
};
