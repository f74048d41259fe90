/*
 * Runs one blocking HTTP attempt at a time through libcurl on an easy handle that is reused
 * between attempts. Perform sets the options, the proxy, the method and the header lines, then
 * libcurl calls the static callbacks back with this object as their context. Those pass body bytes
 * to the receiver, pull the upload from its source, parse header lines into the response and end
 * the transfer after an abort. Redirects are not followed here: their bodies are dropped and the
 * status is left for the caller to read. libcurl's result is translated into the error numbers
 * Perform returns.
 */
#include "network/WebRequestTransfer.h"

#include "core/log/LogMessage.h"
#include "network/WebHandlers.h"
#include "network/WebTransferState.h"
#include "platform/network/ProxySource.h"

#include <curl/curl.h>

#include <cmath>
#include <cstring>

// OnProgress takes int64_t where libcurl passes curl_off_t, and curl_easy_setopt is variadic and
// converts nothing, so the two widths must agree.
static_assert(sizeof(curl_off_t) == sizeof(int64_t));

namespace
{

// Proxy discovery's own names: URLs of local files skip it.
constexpr std::string_view kNoProxyUrlPrefix = "file://";
constexpr const char* kProxyExceptionsVariable = "no_proxy";
constexpr const char* kProxyVariable = "http_proxy";
constexpr std::string_view kHttpProxyMarker = "http=";
constexpr char kProxyEntrySeparator = ';';
constexpr char kProxyAssignment = '=';
constexpr int kProxyExceptionsLogLine = 60;
constexpr int kProxyLogLine = 61;
constexpr uint32_t kWebLogPlain = 4;

// Header lines of the body framing and of the interim continue exchange.
constexpr const char* kChunkedLine = "Transfer-Encoding: chunked";
constexpr const char* kNoChunkedLine = "Transfer-Encoding:";
constexpr const char* kNoContinueLine = "Expect:";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

struct TransferResultRow
{
    int library;
    int32_t error;
};

// Maps libcurl's codes to the error numbers reported to callers. Several codes may share one
// number, as the four for 20 do, but the lookup takes the first row with a matching code, so a
// code belongs in one row only.
constexpr TransferResultRow kTransferResults[] = {
    {CURLE_OK, 0},
    {CURLE_FAILED_INIT, 3},
    {CURLE_URL_MALFORMAT, 5},
    {CURLE_COULDNT_RESOLVE_PROXY, 6},
    {CURLE_COULDNT_RESOLVE_HOST, 7},
    {CURLE_COULDNT_CONNECT, 8},
    {CURLE_REMOTE_ACCESS_DENIED, 9},
    {CURLE_HTTP_RETURNED_ERROR, 10},
    {CURLE_WRITE_ERROR, 11},
    {CURLE_READ_ERROR, 12},
    {CURLE_OUT_OF_MEMORY, 13},
    {CURLE_OPERATION_TIMEDOUT, 14},
    {CURLE_HTTP_POST_ERROR, 15},
    {CURLE_SSL_CONNECT_ERROR, 16},
    {CURLE_ABORTED_BY_CALLBACK, 17},
    {CURLE_TOO_MANY_REDIRECTS, 18},
    {CURLE_GOT_NOTHING, 19},
    {CURLE_SSL_ENGINE_NOTFOUND, 20},
    {CURLE_SSL_ENGINE_SETFAILED, 20},
    {CURLE_USE_SSL_FAILED, 20},
    {CURLE_SSL_ENGINE_INITFAILED, 20},
    {CURLE_SEND_ERROR, 21},
    {CURLE_RECV_ERROR, 22},
    {CURLE_SSL_CERTPROBLEM, 23},
    {CURLE_SSL_CIPHER, 24},
    {CURLE_PEER_FAILED_VERIFICATION, 25},
    {CURLE_BAD_CONTENT_ENCODING, 26},
    {CURLE_LOGIN_DENIED, 27},
    {CURLE_SSL_SHUTDOWN_FAILED, 28},
};

// The text of an entry of the system list up to its separator (or the end).
std::string_view ProxyEntry(std::string_view list, size_t start)
{
    // The result is a view into the list and lives no longer than it. From start 0, "a:80;b:81"
    // gives "a:80".
    const size_t end = list.find(kProxyEntrySeparator, start);
    return list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

String ProxyTextForLog(std::string_view proxy)
{
    // user:password@host: the credentials stay out of the log.
    const size_t at = proxy.rfind('@');
    if (at == std::string_view::npos)
        return String(proxy.data(), proxy.size());
    const size_t scheme = proxy.find("://");
    const size_t start = scheme != std::string_view::npos && scheme < at ? scheme + 3 : 0;
    String text(proxy.data(), start);
    text.append("***", 3);
    text.append(proxy.data() + at, proxy.size() - at);
    return text;
}

bool IsRedirectStatus(long status)
{
    // 304 answers a conditional request and names no new location, so its response is handled as
    // an ordinary one; 306 is left out as well.
    return status >= 300 && status <= 399 && status != 304 && status != 306;
}

long TransferTimeoutSeconds(int32_t timeoutMs)
{
    // libcurl counts whole seconds here and takes 0 as no limit, so 1 to 999 ms round up to 1
    // instead of becoming unlimited. Above that the fraction is cut: 1500 gives 1. A negative
    // value turns into a large unsigned one, -1 giving 4294967 seconds.
    const uint32_t timeout = uint32_t(timeoutMs);
    return long(timeout == 0 ? 0 : timeout < 1000 ? 1 : timeout / 1000);
}

int32_t MapTransferResult(int code)
{
    for (const TransferResultRow& row : kTransferResults)
    {
        if (row.library == code)
            return row.error;
    }
    // A code without a row still counts as a failure; only CURLE_OK gives 0.
    return 2;
}

ProxyChoice ChooseProxySettings(std::string_view url)
{
    ProxyChoice choice;
    if (StartsWithNoCase(url, kNoProxyUrlPrefix))
        return choice;
    // Read before the proxy itself, so the exceptions apply whether the proxy comes from the
    // variable or from the system list.
    choice.hasExceptions = ReadProxyVariable(kProxyExceptionsVariable, choice.exceptions);
    if (ReadProxyVariable(kProxyVariable, choice.proxy))
    {
        choice.hasProxy = true;
        return choice;
    }
    String list;
    if (!ReadSystemProxyList(list) || list.empty())
        return choice;
    // The list is either one entry for all protocols or entries per protocol. "https=a:1;http=b:2"
    // gives "b:2", since "https=" does not contain "http=", and "b:2;c:3" gives "b:2". A list such
    // as "https=a:1" names no proxy for http, and none is chosen.
    const std::string_view text = list;
    const size_t marker = text.find(kHttpProxyMarker);
    if (marker != std::string_view::npos)
    {
        choice.proxy.assign(ProxyEntry(text, marker + kHttpProxyMarker.size()));
        choice.hasProxy = true;
    }
    else if (text.find(kProxyAssignment) == std::string_view::npos)
    {
        choice.proxy.assign(ProxyEntry(text, 0));
        choice.hasProxy = true;
    }
    return choice;
}

void ApplyProxySettings(void* easyHandle, std::string_view url)
{
    const ProxyChoice choice = ChooseProxySettings(url);
    CURL* easy = static_cast<CURL*>(easyHandle);
    if (choice.hasExceptions)
    {
        String line("Web request proxy exceptions: ");
        line.append(choice.exceptions);
        LogMessage(line.c_str(), 0, __FILE__, kProxyExceptionsLogLine, kWebLogPlain);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, choice.exceptions.c_str());
    }
    if (choice.hasProxy)
    {
        String line("Web request proxy: ");
        line.append(ProxyTextForLog(choice.proxy));
        LogMessage(line.c_str(), 0, __FILE__, kProxyLogLine, kWebLogPlain);
        // libcurl gets the full text, credentials included, and copies it, so the local choice may
        // end with this function.
        curl_easy_setopt(easy, CURLOPT_PROXY, choice.proxy.c_str());
    }
}

WebRequestTransfer::WebRequestTransfer()
{
    // The library reference comes before the handle and is given back after the handle's cleanup
    // in the destructor. A handle that could not be made stays null, and Perform reports it.
    AddHttpLibraryReference();
    InitHttpLibraryOnce();
    m_Easy = CreateHttpEasyHandle();
}

WebRequestTransfer::~WebRequestTransfer()
{
    FreeHeaderList();
    if (m_Easy)
        curl_easy_cleanup(static_cast<CURL*>(m_Easy));
    ReleaseHttpLibraryReference();
}

// libcurl keeps only a pointer to this list, so it must outlive the transfer; it is freed by the
// next Perform or by the destructor. Resetting the pointer makes a repeated call harmless. The
// return value is always 0.
int32_t WebRequestTransfer::FreeHeaderList()
{
    if (m_HeaderList)
    {
        curl_slist_free_all(m_HeaderList);
        m_HeaderList = nullptr;
    }
    return 0;
}

long WebRequestTransfer::GetResponseCode() const
{
    // Stays 0 without a handle or before a status line has arrived.
    long code = 0;
    if (m_Easy)
        curl_easy_getinfo(static_cast<CURL*>(m_Easy), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int32_t WebRequestTransfer::Perform(const char* url, int32_t timeoutMs, int32_t method, const char* customMethod,
                                    bool chunked, bool useContinue, const HeaderMap& headers,
                                    RequestBodySource* upload, ResponseReceiver* download,
                                    WebTransferResponse* response)
{
    // An abort is looked for here, once more right before the transfer, and in the data, read and
    // progress callbacks while it runs.
    if (IsAborted())
        return kWebErrorAborted;
    if (!m_Easy)
        return kWebErrorNoHandle;
    CURL* easy = static_cast<CURL*>(m_Easy);
    // Reset for each attempt, so that the receiver hears the length of this response and not just
    // that of the first one.
    m_LengthReported = 0;
    m_Upload = upload;
    m_Download = download;

    curl_easy_setopt(easy, CURLOPT_URL, url);
    // libcurl calls the progress function only with this option off; without those calls, an abort
    // would go unnoticed while no data moves.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &WebRequestTransfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequestTransfer::OnData);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // A redirect ends the transfer like any other response. When the caller then asks for the new
    // location, m_FollowingRedirect narrows the protocols allowed below.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, m_FollowingRedirect ? kRedirectProtocols : "all");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kWebUserAgent);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequestTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // The handle is reused for every attempt, so a limit of an earlier one is cleared too.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TransferTimeoutSeconds(timeoutMs));

    ApplyProxySettings(easy, url);

    // The easy handle still points at the freed list until CURLOPT_HTTPHEADER is set below, so no
    // transfer may start in between.
    FreeHeaderList();
    bool sendsBody = false;
    // A method of an earlier attempt on this handle must not stay in force.
    if (method != kWebMethodCustom)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    switch (method)
    {
    case kWebMethodGet:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case kWebMethodPost:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // With null fields libcurl pulls the body through the read callback instead of from
        // memory.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        // A header name with nothing after its colon tells libcurl to leave that header out.
        // Chunked framing is asked for only when there is a body source.
        m_HeaderList = curl_slist_append(m_HeaderList, chunked && upload ? kChunkedLine : kNoChunkedLine);
        if (upload)
        {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &WebRequestTransfer::OnRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            const uint32_t length = upload->GetDataLength();
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(length));
            sendsBody = length != 0;
        }
        else
        {
            // The explicit 0 sends an empty body; otherwise libcurl would try to read one through
            // a callback, or use the size of an earlier attempt.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        }
        break;
    case kWebMethodCustom:
        if (!customMethod || customMethod[0] == '\0')
            return kWebErrorUnknownMethod;
        // Replaces only the method word of the request; the body is sent the way PUT does it,
        // hence the fall through.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, customMethod);
        [[fallthrough]];
    case kWebMethodPut:
    {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &WebRequestTransfer::OnRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        const uint32_t length = upload ? upload->GetDataLength() : 0;
        curl_easy_setopt(easy, CURLOPT_INFILESIZE, long(length));
        sendsBody = length != 0;
        break;
    }
    case kWebMethodHead:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    default:
        return kWebErrorUnknownMethod;
    }
    // libcurl can add "Expect: 100-continue" on its own and wait for an answer before sending the
    // body. The empty line suppresses that unless the caller wants it and there are bytes to send.
    if (!useContinue || !sendsBody)
        m_HeaderList = curl_slist_append(m_HeaderList, kNoContinueLine);
    String line;
    for (const auto& [name, value] : headers)
    {
        line.assign(name);
        line.append(": ", 2);
        line.append(value.data(), value.size());
        // curl_slist_append copies the text, so one string serves for all the headers.
        m_HeaderList = curl_slist_append(m_HeaderList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_HeaderList);
    if (IsAborted())
        return kWebErrorAborted;

    // Set only while the transfer runs, so no pointer to the caller's response is left behind.
    m_Response = response;
    const CURLcode result = curl_easy_perform(easy);
    m_Response = nullptr;
    return MapTransferResult(int(result));
}

size_t WebRequestTransfer::OnData(char* data, size_t size, size_t count, void* context)
{
    WebRequestTransfer* self = static_cast<WebRequestTransfer*>(context);
    // Taking fewer bytes than offered makes libcurl end with a write error, which maps to 11; an
    // abort noticed by the read or progress callback gives 17 instead. Callers may see either
    // number after an abort.
    if (self->IsAborted())
        return 0;
    const size_t length = size * count;
    // Claiming the full length drops the bytes without stopping the transfer, so the receiver does
    // not get a redirect's body mixed into the real one.
    if (!self->m_Download || IsRedirectStatus(self->GetResponseCode()))
        return length;
    // The progress callback need not have run before the first bytes: the
    // known length goes to the handler ahead of them.
    if (!self->m_LengthReported)
    {
        curl_off_t known = -1;
        if (curl_easy_getinfo(static_cast<CURL*>(self->m_Easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &known) ==
                CURLE_OK &&
            known > 0)
            self->ReportContentLength(double(known));
    }
    // The receiver's count goes straight to libcurl, so a short count stops the transfer as a
    // write error.
    return self->m_Download->ReceiveData(data, length);
}

size_t WebRequestTransfer::OnHeader(char* data, size_t size, size_t count, void* context)
{
    WebRequestTransfer* self = static_cast<WebRequestTransfer*>(context);
    const size_t length = size * count;
    if (length == 0)
        return 0;
    // Without a response object the header bytes are accepted and dropped.
    if (self->m_Response)
        ParseHeaderBlock(self->m_Response->headers, data, length);
    return length;
}

size_t WebRequestTransfer::OnRead(char* buffer, size_t size, size_t count, void* context)
{
    WebRequestTransfer* self = static_cast<WebRequestTransfer*>(context);
    if (self->IsAborted() || !self->m_Upload)
        return CURL_READFUNC_ABORT;
    const size_t read = self->m_Upload->Read(buffer, size, count);
    // The source's own failure value is translated for libcurl; a plain 0 means the body has
    // ended.
    return read == kBodySourceReadFailure ? CURL_READFUNC_ABORT : read;
}

int WebRequestTransfer::OnProgress(void* context, int64_t downloadTotal, int64_t, int64_t, int64_t)
{
    return static_cast<WebRequestTransfer*>(context)->Progress(double(downloadTotal));
}

int WebRequestTransfer::Progress(double downloadTotal)
{
    // Any value other than 0 makes libcurl end the transfer as aborted by a callback.
    if (IsAborted())
        return 1;
    // The total is 0 while the length is unknown, so the report waits for a later call or for
    // OnData.
    if (!m_LengthReported && m_Download && downloadTotal > 0)
        ReportContentLength(downloadTotal);
    return 0;
}

void WebRequestTransfer::ReportContentLength(double length)
{
    // Marked before the range check, so a length that does not fit is not tried again: 5000000000
    // is above 4294967295 and the receiver hears nothing. Both callers have checked that
    // m_Download is set.
    m_LengthReported = 1;
    const double whole = std::trunc(length);
    // A count of 32 bits would wrap; such a length is not reported.
    if (whole >= 1.0 && whole <= double(UINT32_MAX))
        m_Download->ReceiveContentLength(uint32_t(whole));
}
