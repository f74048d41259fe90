#pragma once

#include "core/containers/String.h"
#include "files/FileHandle.h"
#include "network/WebRequest.h"

#include <cstdint>

// The owner's side of an analytics request: the response body, then one of
// the two completions; release when the request lets go of it.
class HttpRequestListener
{
public:
    virtual ~HttpRequestListener() = default;
    virtual void Receive(const uint8_t* data, int32_t length) = 0;
    virtual void Succeeded() = 0;
    virtual void Failed() = 0;
    virtual void ReleaseListener() {}
};

// The status-line prefix and the name separator of response header text.
constexpr const char* kStatusLinePrefix = "HTTP/";
constexpr const char* kHeaderNameSeparator = ": ";

// Splits header text into upper-case names and values and reads the status.
bool ParseResponseHeaders(const String& text, WebHeaderMap& headers, int32_t& status, const char* explicitStatus);

// One analytics request over the web-request service, polled by its owner's thread.
class HttpRequest
{
public:
    HttpRequest() = default;
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void SetUrl(const String& text) { url = text; }
    const String& GetUrl() const { return url; }
    // The caller keeps the bytes alive until the transfer ends.
    void SetBody(const void* bytes, int32_t length)
    {
        body = static_cast<const uint8_t*>(bytes);
        bodyLength = length;
    }
    void SetListener(HttpRequestListener* owner) { listener = owner; }
    void SetHeader(const String& name, const String& value);
    const String* GetHeader(const String& name) const;
    const String* GetResponseHeader(const String& name) const;
    bool Start();
    virtual bool IsDone();
    void UpdateResult();
    void Poll();
    const WebHeaderMap& ResponseHeaders();
    int32_t Status();
    void Reset();
    // The transfer's progress; 0 without a request.
    float Query() const;
    // Asks a running transfer to end; the request stays until it is released.
    void Abort();
    bool HasRequest() const { return request != nullptr; }

    String url;
    const uint8_t* body = nullptr;
    int32_t bodyLength = 0;
    HttpRequestListener* listener = nullptr;
    WebRequestOperation* request = nullptr;
    int32_t status = 0;
    int32_t result = 0;
    WebHeaderMap requestHeaders;
    WebHeaderMap responseHeaders;

protected:
    // The preparation operation, run first by Start.
    virtual void Prepare() {}

private:
    void ReleaseRequest();
};

class DownloadFileSink;

// Told when a sink has finished.
class DownloadFileSinkOwner
{
public:
    virtual ~DownloadFileSinkOwner() = default;
    virtual void OnSinkFinished(DownloadFileSink& sink) = 0;
};

// Writes a received body into a file.
class DownloadFileSink
{
public:
    explicit DownloadFileSink(DownloadFileSinkOwner* owner) : owner(owner) {}
    ~DownloadFileSink();
    DownloadFileSink(const DownloadFileSink&) = delete;
    DownloadFileSink& operator=(const DownloadFileSink&) = delete;

    bool SetFile(const String& filePath);
    bool Open();
    uint32_t Write(const void* bytes, uint32_t count);
    void SetExpectedLength(uint32_t n) { expectedLength = n; }
    void FinishSucceeded();
    void FinishFailed();

    bool done = false;
    bool succeeded = false;
    DownloadFileSinkOwner* owner;
    bool prepared = false;
    bool opened = false;
    bool failed = false;
    String path;
    FileHandle handle;
    uint32_t expectedLength = 0;
    uint32_t bytesWritten = 0;

private:
    void CloseFile();
};
