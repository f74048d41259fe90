/*
 * Runs one web request at a time for a listener, and writes received bytes to a file through a
 * separate sink. Start creates the request, and the owner then calls Poll until the transfer ends;
 * Poll has UpdateResult parse the headers and settle the status, hands over the body, and reports
 * success or failure once. The sink needs SetFile first, opens its file at the first Write, and
 * closes it before telling its owner that it has finished.
 */
#include "web/analytics/HttpRequest.h"

#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/EventBatch.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// Adds to headers without clearing them; a repeated name keeps its last value. Returns whether the
// text had a line that was not empty.
bool ParseResponseHeaders(const String& text, WebHeaderMap& headers, int32_t& status, const char* explicitStatus)
{
    status = 0;
    bool anyLine = false;
    bool headerTaken = false;
    const std::string_view all(text.data(), text.size());
    const size_t prefixLength = std::strlen(kStatusLinePrefix);
    size_t start = 0;
    while (start <= all.size())
    {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        anyLine = true;
        // Status lines count only before the first header; of several, the last one with a code
        // wins. "HTTP/1.1 204 No Content" gives the pieces "HTTP/1.1" and "204", so the status
        // becomes 204.
        if (!headerTaken && line.substr(0, prefixLength) == kStatusLinePrefix)
        {
            // The pieces between spaces; the second is the code.
            size_t at = 0;
            int piece = 0;
            while (at < line.size())
            {
                while (at < line.size() && line[at] == ' ')
                    ++at;
                if (at >= line.size())
                    break;
                size_t stop = line.find(' ', at);
                if (stop == std::string_view::npos)
                    stop = line.size();
                if (++piece == 2)
                {
                    status = int32_t(std::strtol(String(line.substr(at, stop - at)).c_str(), nullptr, 10));
                    break;
                }
                at = stop;
            }
            continue;
        }
        // The separator includes the space, so a line such as "Name:value" is skipped.
        const size_t separator = line.find(kHeaderNameSeparator);
        if (separator == std::string_view::npos)
            continue;
        const String name = ToUpperAscii(String(line.substr(0, separator)).c_str());
        headers[name] = String(line.substr(separator + std::strlen(kHeaderNameSeparator)));
        headerTaken = true;
    }
    // An explicit status overrides the parsed one; with neither, or with a parsed code that reads
    // as 0, the status becomes 200.
    if (explicitStatus)
        status = int32_t(std::strtol(explicitStatus, nullptr, 10));
    else if (status == 0)
        status = 200;
    return anyLine;
}

HttpRequest::~HttpRequest()
{
    requestHeaders.clear();
    responseHeaders.clear();
    status = 0;
    result = 0;
    ReleaseRequest();
    if (listener)
        listener->ReleaseListener();
}

void HttpRequest::SetHeader(const String& name, const String& value)
{
    requestHeaders[name] = value;
}

const String* HttpRequest::GetHeader(const String& name) const
{
    const auto found = requestHeaders.find(name);
    return found == requestHeaders.end() ? nullptr : &found->second;
}

const String* HttpRequest::GetResponseHeader(const String& name) const
{
    auto found = responseHeaders.find(name);
    // Parsed names are stored in upper case, so "Content-Type" is found by the second lookup.
    if (found == responseHeaders.end())
        found = responseHeaders.find(ToUpperAscii(name.c_str()));
    return found == responseHeaders.end() ? nullptr : &found->second;
}

void HttpRequest::ReleaseRequest()
{
    if (request)
        WebRequestOperation::ReleaseRequest(request);
    request = nullptr;
}

bool HttpRequest::Start()
{
    // Runs before the URL, body and headers are read, so a derived class can still change them
    // here.
    Prepare();
    ReleaseRequest();
    status = 0;
    result = 0;
    responseHeaders.clear();
    // Without a body the length is passed as all ones rather than 0.
    const uint32_t length = body ? uint32_t(bodyLength) : ~0u;
    request = StartAnalyticsWebRequest(url.c_str(), body, length, requestHeaders);
    return request != nullptr;
}

bool HttpRequest::IsDone()
{
    return request && request->IsDone();
}

void HttpRequest::UpdateResult()
{
    // Evaluated once per transfer: result stays 0 until the request is done, then becomes 1 for
    // 200 to 204 and 2 for anything else, so 206 and 404 both give 2.
    if (!IsDone() || result != 0)
        return;
    const char* explicitStatus = request->GetStatusText();
    ParseResponseHeaders(request->GetResponseHeaderText(), responseHeaders, status, explicitStatus);
    result = status >= 200 && status <= 204 ? 1 : 2;
}

void HttpRequest::Poll()
{
    if (!listener || !request)
        return;
    // A status text ends the wait even before the transfer is done; result is then still 0 and the
    // failure branch runs.
    if (!IsDone() && !request->GetStatusText())
        return;
    UpdateResult();
    if (result == 1)
    {
        int32_t length = 0;
        const uint8_t* data = request->GetReceivedData(length);
        // The data comes from the request, so the listener gets it before the release.
        listener->Receive(data, length);
        // Released before the completion call, so a listener may call Start from there without
        // losing the new request, and a later Poll does not report this transfer again.
        ReleaseRequest();
        listener->Succeeded();
    }
    else
    {
        ReleaseRequest();
        listener->Failed();
    }
}

const WebHeaderMap& HttpRequest::ResponseHeaders()
{
    UpdateResult();
    return responseHeaders;
}

int32_t HttpRequest::Status()
{
    UpdateResult();
    return status;
}

// Keeps the URL, body, request headers and listener pointer; only the transfer and its results are
// dropped.
void HttpRequest::Reset()
{
    status = 0;
    result = 0;
    responseHeaders.clear();
    ReleaseRequest();
    if (listener)
        listener->ReleaseListener();
}

float HttpRequest::Query() const
{
    return request ? request->GetProgress() : 0.0f;
}

void HttpRequest::Abort()
{
    if (request)
        request->Abort();
}

// ---- the file sink ------------------------------------------------------------------------------------

DownloadFileSink::~DownloadFileSink()
{
    CloseFile();
}

void DownloadFileSink::CloseFile()
{
    // Tests the handle and not opened, because Open can leave an open handle behind when SetLength
    // fails.
    if (handle.IsOpen())
        handle.Close();
    opened = false;
}

bool DownloadFileSink::SetFile(const String& filePath)
{
    if (prepared)
        CloseFile();
    bytesWritten = 0;
    path = filePath;
    const String folder = DirectoryOfPath(path);
    // Creates the folder and then the file, so a bad path shows up here and not at the first
    // Write.
    if (!folder.empty() && !CreateDirectoryRecursive(folder.c_str()))
        return false;
    if (!EnsureFile(path.c_str()))
        return false;
    prepared = true;
    return true;
}

bool DownloadFileSink::Open()
{
    String resolved;
    ResolvePath(resolved, path.c_str());
    SetPathFlags(resolved.c_str(), kAnalyticsFileFlags, kAnalyticsFileFlags);
    FileEntry entry(resolved.c_str());
    // The length is cut to 0, so nothing of an earlier file remains behind a shorter body.
    opened = handle.Open(entry, 1, 0) && handle.SetLength(0);
    entry.Release();
    if (!opened)
        failed = true;
    return opened;
}

uint32_t DownloadFileSink::Write(const void* bytes, uint32_t count)
{
    // The first call opens the file, even with a count of 0. A failed open sets failed, so later
    // calls return 0 without trying again.
    if (failed || (!opened && !Open()))
        return 0;
    uint64_t written = 0;
    if (count != 0 && !handle.Write(count, bytes, written))
        return 0;
    bytesWritten += uint32_t(written);
    return uint32_t(written);
}

void DownloadFileSink::FinishSucceeded()
{
    // Closed before the owner is told, so that the owner can open or move the file in
    // OnSinkFinished.
    if (prepared)
        CloseFile();
    done = true;
    succeeded = true;
    if (owner)
        owner->OnSinkFinished(*this);
}

void DownloadFileSink::FinishFailed()
{
    if (prepared)
        CloseFile();
    // succeeded is left as it is, so the owner tells the outcomes apart by that flag.
    done = true;
    if (owner)
        owner->OnSinkFinished(*this);
}
