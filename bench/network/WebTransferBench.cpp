/*
 * Times two jobs, header set-and-find and a loopback download, each as a pair of benchmarks fed
 * the same input. The header pair shares the list from BenchHeaders and the download pair shares
 * the server from DownloadServer. Both are built on first use, which happens ahead of the timed
 * loops, so their set-up is not measured.
 */
#include "network/HeaderMap.h"
#include "network/WebHandlers.h"
#include "network/WebRequestTransfer.h"
#include "support/BenchScale.h"
#include "support/http/LocalHttpServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Request headers: 30 set with the name and value rules and looked up again,
// against a std::map with a case-free compare and no checks. A 64 MiB
// download of known length over loopback into a buffer handler, against
// libcurl's easy interface with a write callback that drops the bytes, from
// the same server in the same program.

namespace
{

struct BenchHeader
{
    std::string name;
    std::string value;
};

const std::vector<BenchHeader>& BenchHeaders()
{
    static const std::vector<BenchHeader> headers = [] {
        std::vector<BenchHeader> made;
        // The factor shares no divisor with 1000, so the 30 names are distinct, and they come
        // unsorted: i = 0, 1, 2 give 0, 919, 838.
        for (int i = 0; i < 30; ++i)
            made.push_back({"X-Bench-Header-" + std::to_string(i * 7919 % 1000),
                            "value-" + std::to_string(i) + "; q=0.5, \"quoted text\""});
        return made;
    }();
    return headers;
}

void OursHeaderSetAndFind(benchmark::State& state)
{
    const std::vector<BenchHeader>& headers = BenchHeaders();
    for (auto _ : state)
    {
        // A new map per iteration makes each set an insertion, not the replacement of an earlier
        // value.
        HeaderMap map;
        for (const BenchHeader& header : headers)
            SetValidatedHeader(map, header.name, header.value, true);
        for (const BenchHeader& header : headers)
            benchmark::DoNotOptimize(map.Find(header.name));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(headers.size()));
}

struct PeerCaseFreeLess
{
    // Names that differ only in case compare as neither less nor greater, so the map treats them
    // as one key.
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

void PeerHeaderSetAndFind(benchmark::State& state)
{
    const std::vector<BenchHeader>& headers = BenchHeaders();
    for (auto _ : state)
    {
        std::map<std::string, std::string, PeerCaseFreeLess> map;
        for (const BenchHeader& header : headers)
            map[header.name] = header.value;
        for (const BenchHeader& header : headers)
            benchmark::DoNotOptimize(map.find(header.name));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(headers.size()));
}

// The server is held by a pointer that is never deleted, so no destructor runs for it at program
// exit.
LocalHttpServer& DownloadServer()
{
    static LocalHttpServer* server = [] {
        auto* made = new LocalHttpServer();
        LocalHttpReply reply;
        // The same BenchSize expression stands in both SetBytesProcessed calls below; change all
        // three together or the reported throughput is wrong.
        reply.body.assign(BenchSize<size_t>(64u << 20, 1u << 20), 'd');
        made->SetReply("/big", reply);
        return made;
    }();
    return *server;
}

void OursDownload(benchmark::State& state)
{
    const std::string url = DownloadServer().Url("/big");
    // One transfer object serves all iterations, as one easy handle does in PeerDownload.
    WebRequestTransfer transfer;
    const HeaderMap headers;
    for (auto _ : state)
    {
        BufferResponseReceiver* receiver = NewWebHandler<BufferResponseReceiver>();
        WebTransferResponse response;
        const int32_t result = transfer.Perform(url.c_str(), 0, kWebMethodGet, nullptr, false, false, headers,
                                                nullptr, receiver, &response);
        // SkipWithError does not leave the function: the rest of this pass still runs, so the
        // receiver is released after a failure too.
        if (result != 0)
            state.SkipWithError("download failed");
        benchmark::DoNotOptimize(receiver->GetData());
        receiver->Release();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(BenchSize<size_t>(64u << 20, 1u << 20)));
}

// libcurl takes a return value other than the number of bytes offered as a write error and ends
// the transfer, so the full count is returned although nothing is stored.
size_t PeerDropBytes(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void PeerDownload(benchmark::State& state)
{
    const std::string url = DownloadServer().Url("/big");
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PeerDropBytes);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    for (auto _ : state)
    {
        if (curl_easy_perform(easy) != CURLE_OK)
            state.SkipWithError("download failed");
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(state.iterations() * int64_t(BenchSize<size_t>(64u << 20, 1u << 20)));
}

} // namespace

BENCHMARK(OursHeaderSetAndFind);
BENCHMARK(PeerHeaderSetAndFind);
BENCHMARK(OursDownload)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDownload)->Unit(benchmark::kMillisecond);
