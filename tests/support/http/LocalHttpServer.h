#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the server answers for one path.
struct LocalHttpReply
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    // The body; with pieces set, the pieces are sent one after another with
    // pieceDelayMs between them (the body is then their concatenation).
    std::string body;
    std::vector<std::string> pieces;
    int pieceDelayMs = 0;
    // Chunked coding instead of a Content-Length line.
    bool chunked = false;
    // The body goes out gzip-compressed with Content-Encoding: gzip.
    bool gzip = false;
    // Waited before the status line.
    int delayMs = 0;
};

// One request as the server read it.
struct LocalHttpRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunkedBody = false;

    // The value of the first header of that name in any letter case; null when absent.
    const std::string* Header(const std::string& name) const;
};

// An HTTP/1.1 server on a loopback port inside the test process, plain or
// over TLS with a self-signed certificate it makes itself. It records every
// request and answers each from its reply table (by the path of the target,
// an absolute target of a proxy request included), one connection at a time,
// closing the connection after each reply.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(bool tls = false);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t Port() const { return m_Port; }
    // "http://127.0.0.1:port" + path (https with TLS).
    std::string Url(const std::string& path) const;
    // The PEM file of the server's certificate, which is its own authority.
    const std::string& CertificateFile() const { return m_CertificateFile; }

    void SetReply(const std::string& path, const LocalHttpReply& reply);
    std::vector<LocalHttpRequest> Requests() const;
    size_t ConnectionCount() const { return m_Connections.load(); }

private:
    void Run();
    void Serve(int socket);

    bool m_Tls;
    int m_Listen = -1;
    uint16_t m_Port = 0;
    void* m_TlsContext = nullptr;
    std::string m_CertificateFile;
    std::atomic<bool> m_Stop{false};
    std::atomic<size_t> m_Connections{0};
    mutable std::mutex m_Lock;
    std::map<std::string, LocalHttpReply> m_Replies;
    std::vector<LocalHttpRequest> m_Requests;
    std::thread m_Thread;
};
