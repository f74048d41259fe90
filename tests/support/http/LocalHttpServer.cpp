/*
 * Runs a small HTTP/1.1 server on its own thread, so a test can aim a client at a real socket. The
 * constructor binds, makes the TLS context if wanted and starts the thread last; that thread then
 * polls, accepts and serves one client at a time until the destructor sets the stop flag and joins
 * it. Serving goes through a buffered reader over a connection that hides whether TLS is used:
 * read the request, record it, copy the matching reply, send it. The reply table and the request
 * list are shared with the test's threads and guarded by one mutex, which is not held while a
 * reply is delayed or sent.
 */
#include "support/http/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace
{

// One accepted connection, plain or TLS.
struct HttpTestConnection
{
    int socket = -1;
    SSL* tls = nullptr;

    // End of stream, an error and a receive timeout all come back as -1, so callers need only one
    // test for "no more bytes".
    long Read(char* buffer, size_t size)
    {
        if (tls)
        {
            const int n = SSL_read(tls, buffer, int(size));
            return n > 0 ? n : -1;
        }
        const ssize_t n = recv(socket, buffer, size, 0);
        return n > 0 ? long(n) : -1;
    }
    bool Write(const std::string& data)
    {
        // One call may take only part of the data, so the loop goes on from the first unsent byte.
        size_t sent = 0;
        while (sent < data.size())
        {
            long n;
            // MSG_NOSIGNAL makes a plain send to a client that has hung up return an error here,
            // where SIGPIPE would end the test process.
            if (tls)
                n = SSL_write(tls, data.data() + sent, int(data.size() - sent));
            else
                n = long(send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
};

// Buffered reads of lines and counted bytes.
struct HttpTestReader
{
    HttpTestConnection& connection;
    // Bytes received but not yet consumed. A read can bring the headers and the start of the body
    // together, so Line and Bytes must both draw from here.
    std::string buffer;

    bool Fill()
    {
        char chunk[16384];
        const long n = connection.Read(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, size_t(n));
        return true;
    }
    bool Line(std::string& line)
    {
        size_t end;
        // The whole buffer is searched again after each read, since a line end can be split
        // between two reads. With "GET / HTTP/1.1\r\nHo" buffered, end is 14, 16 bytes are erased
        // and "Ho" stays for the next line.
        while ((end = buffer.find("\r\n")) == std::string::npos)
            if (!Fill())
                return false;
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
    }
    // Appends to out and does not replace it, which lets the chunks of a body collect in one
    // string. When the stream ends early, out is left as it was.
    bool Bytes(size_t count, std::string& out)
    {
        while (buffer.size() < count)
            if (!Fill())
                return false;
        out.append(buffer, 0, count);
        buffer.erase(0, count);
        return true;
    }
};

std::string GzipText(const std::string& text)
{
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16, which asks zlib for a gzip header and trailer in
    // place of its own format.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The output has room for the worst case from the start, so a single deflate call with
    // Z_FINISH can complete the stream; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Chunk sizes are written in hexadecimal without a prefix: 26 gives "1a".
std::string HexCount(size_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A self-signed certificate for 127.0.0.1 and localhost, written to a file.
SSL_CTX* MakeTestTlsContext(std::string& certificateFile)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    // The stored number is one less than the version: 2 means X.509 v3, the version that allows
    // the extensions added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), long(std::time(nullptr)));
    // Validity starts an hour in the past and ends a day ahead, so a small clock difference does
    // not make the certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    // The issuer equals the subject, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // CA:TRUE and keyCertSign let a client load this same certificate as its authority; the
    // alternative names are what it matches the host of the URL against.
    const char* extensions[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                                   {"subjectAltName", "IP:127.0.0.1,DNS:localhost"},
                                   {"keyUsage", "critical,digitalSignature,keyCertSign"}};
    for (auto& extension : extensions)
    {
        X509_EXTENSION* made = X509V3_EXT_conf(nullptr, &context, extension[0], extension[1]);
        X509_add_ext(certificate, made, -1);
        X509_EXTENSION_free(made);
    }
    // The signature covers all the fields and extensions, so it has to come after the last change
    // to them.
    X509_sign(certificate, key, EVP_sha256());

    char path[] = "/tmp/gannet-http-cert-XXXXXX";
    const int fd = mkstemp(path);
    // The stream takes over the descriptor, so fclose closes both.
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    certificateFile = path;

    SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls, certificate);
    SSL_CTX_use_PrivateKey(tls, key);
    // The context holds its own references to the certificate and the key, so the local ones are
    // released here.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return tls;
}

bool SameHeaderName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

const std::string* LocalHttpRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (SameHeaderName(key, name))
            return &value;
    return nullptr;
}

LocalHttpServer::LocalHttpServer(bool tls) : m_Tls(tls)
{
    m_Listen = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back. Servers
    // in parallel test runs therefore do not compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_Listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_Listen, 16) != 0 ||
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test HTTP server cannot listen");
    m_Port = ntohs(address.sin_port);
    if (tls)
        m_TlsContext = MakeTestTlsContext(m_CertificateFile);
    // Started last, because the thread reads the listening socket and the TLS context without a
    // lock.
    m_Thread = std::thread([this] { Run(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The thread notices the flag after its current poll or connection. Only after the join may
    // the socket and the context go, as the thread uses both.
    m_Stop = true;
    m_Thread.join();
    close(m_Listen);
    if (m_TlsContext)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_TlsContext));
    if (!m_CertificateFile.empty())
        std::remove(m_CertificateFile.c_str());
}

std::string LocalHttpServer::Url(const std::string& path) const
{
    return std::string(m_Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_Port) + path;
}

void LocalHttpServer::SetReply(const std::string& path, const LocalHttpReply& reply)
{
    // A later reply for the same path replaces the earlier one. A request already being answered
    // keeps the copy it took.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Replies[path] = reply;
}

std::vector<LocalHttpRequest> LocalHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests;
}

void LocalHttpServer::Run()
{
    while (!m_Stop)
    {
        pollfd waiting{m_Listen, POLLIN, 0};
        // The 20 ms limit bounds how long an idle server takes to see the stop flag.
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int client = accept(m_Listen, nullptr, nullptr);
        if (client < 0)
            continue;
        // Counted before the TLS handshake, so a client that rejects the certificate adds a
        // connection but no request.
        ++m_Connections;
        // A client that falls silent fails its read after five seconds; without the limit it would
        // block the thread, and with it the destructor's join.
        timeval limit{5, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        Serve(client);
        close(client);
    }
}

void LocalHttpServer::Serve(int socket)
{
    HttpTestConnection connection{socket, nullptr};
    if (m_TlsContext)
    {
        connection.tls = SSL_new(static_cast<SSL_CTX*>(m_TlsContext));
        SSL_set_fd(connection.tls, socket);
        if (SSL_accept(connection.tls) != 1)
        {
            SSL_free(connection.tls);
            // OpenSSL keeps errors in a queue per thread, and leftovers from this handshake could
            // be mistaken for errors of a later connection.
            ERR_clear_error();
            return;
        }
    }
    HttpTestReader reader{connection, {}};
    LocalHttpRequest request;
    std::string line;
    // Stays true only while everything expected has arrived; a request cut short gets no reply.
    bool complete = reader.Line(line);
    if (complete)
    {
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the 8 - 3 - 1 = 4
        // characters from 4, "/a?b".
        const size_t first = line.find(' ');
        const size_t second = line.find(' ', first + 1);
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, second - first - 1);
        while ((complete = reader.Line(line)) && !line.empty())
        {
            const size_t colon = line.find(':');
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            request.headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
    }
    if (complete)
    {
        // A client that sends this header may hold its body back until the interim answer arrives,
        // so it must go out before the body is read.
        const std::string* expect = request.Header("Expect");
        if (expect && SameHeaderName(*expect, "100-continue"))
            connection.Write("HTTP/1.1 100 Continue\r\n\r\n");
        const std::string* coding = request.Header("Transfer-Encoding");
        const std::string* length = request.Header("Content-Length");
        if (coding && coding->find("chunked") != std::string::npos)
        {
            request.chunkedBody = true;
            while ((complete = reader.Line(line)))
            {
                // Parsing stops at the first character that is not a hex digit, so an extension
                // after the size is ignored: "1a;x" gives 26.
                const size_t size = std::strtoul(line.c_str(), nullptr, 16);
                if (size == 0)
                {
                    // Trailer lines after the last chunk are read and dropped up to the empty line
                    // that ends the request.
                    while ((complete = reader.Line(line)) && !line.empty())
                    {
                    }
                    break;
                }
                // The line end after the chunk's data is not part of its size and must be consumed
                // before the next size line.
                std::string crlf;
                if (!(complete = reader.Bytes(size, request.body) && reader.Bytes(2, crlf)))
                    break;
            }
        }
        else if (length)
        {
            complete = reader.Bytes(std::strtoul(length->c_str(), nullptr, 10), request.body);
        }
    }

    // A path without an entry in the table is answered with these defaults, 200 and an empty body.
    LocalHttpReply reply;
    {
        // Recorded before anything of the final reply is sent, so a client that has its reply
        // finds the request in Requests(). A request cut short after its first line is recorded
        // too.
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!request.method.empty())
            m_Requests.push_back(request);
        std::string path = request.target;
        if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0)
        {
            const size_t slash = path.find('/', path.find("//") + 2);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        path = path.substr(0, path.find('?'));
        auto found = m_Replies.find(path);
        if (found != m_Replies.end())
            reply = found->second;
    }
    if (complete)
    {
        SleepMs(reply.delayMs);
        std::vector<std::string> pieces = reply.pieces;
        if (pieces.empty())
            pieces.push_back(reply.body);
        // Compression joins the pieces into one, so pieceDelayMs has no effect on a gzip reply.
        if (reply.gzip)
        {
            std::string whole;
            for (const std::string& piece : pieces)
                whole += piece;
            pieces = {GzipText(whole)};
        }
        // Summed after compression, because Content-Length must count the bytes sent.
        size_t total = 0;
        for (const std::string& piece : pieces)
            total += piece.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (reply.gzip)
            head += "Content-Encoding: gzip\r\n";
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + std::to_string(total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        bool open = connection.Write(head);
        // A HEAD request gets the same header lines, the length of the body included, but no body.
        if (request.method != "HEAD")
        {
            for (size_t i = 0; open && i < pieces.size(); ++i)
            {
                if (i > 0)
                    SleepMs(reply.pieceDelayMs);
                // An empty piece is skipped in chunked coding, since a chunk of size zero would
                // end the body early.
                if (reply.chunked && !pieces[i].empty())
                    open = connection.Write(HexCount(pieces[i].size()) + "\r\n" + pieces[i] + "\r\n");
                else if (!reply.chunked)
                    open = connection.Write(pieces[i]);
            }
            if (open && reply.chunked)
                connection.Write("0\r\n\r\n");
        }
    }
    if (connection.tls)
    {
        // Tells the client that the data ended on purpose and was not cut off. The socket itself
        // stays open here, for Run to close.
        SSL_shutdown(connection.tls);
        SSL_free(connection.tls);
    }
}
