// What one connect request with a cookie the server never made costs it: the
// whole request (read, cookie checked against this window and the last, the
// answer through its token bucket), and the keyed hash alone. The peers are
// the cookie as an HKDF derivation over formatted text (libcrypto, a new
// context per call) and libcrypto's one-shot HMAC-SHA-256 over the same
// bytes as ours.
#include "network/peer/NetworkPeer.h"
#include "platform/network/DatagramCrypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

const uint8_t kKey[32] = {7, 1, 9, 3, 5, 2, 8, 4, 6, 0, 11, 13, 17, 19, 23, 29};

// The bytes a cookie covers: the address, the port and the window.
void CookieInput(uint32_t address, uint16_t port, uint64_t window, uint8_t input[14])
{
    std::memcpy(input, &address, 4);
    std::memcpy(input + 4, &port, 2);
    std::memcpy(input + 6, &window, 8);
}

std::vector<uint8_t> ForeignCookieRequest()
{
    BitStream stream;
    stream.Write(uint8_t(0xA7));
    stream.Write(uint8_t(2));
    stream.Write(uint8_t(1));
    stream.Write(uint64_t(0x1122334455667788ull));
    stream.Write(uint64_t(1000));
    stream.Write(uint64_t(0x0102030405060708ull));
    stream.Write(false);
    stream.Write(true);
    stream.AlignWrite();
    const uint8_t cookie[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    stream.WriteBytes(cookie, sizeof cookie);
    stream.WriteLengthPrefixed("", 0);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
}

} // namespace

// A started server takes requests with a foreign cookie from ever new ports.
static void OursConnectRequestForeignCookie(benchmark::State& state)
{
    NetworkPeer server;
    // A sleep longer than the run: the network thread does not compete for the lock.
    if (!server.Startup(2, 10000, 0, "127.0.0.1"))
    {
        state.SkipWithError("the peer did not start");
        return;
    }
    server.SetMaximumIncomingConnections(1);
    const std::vector<uint8_t> request = ForeignCookieRequest();
    SystemAddress from;
    from.binaryAddress = 0x7F000002u;
    uint16_t port = 1;
    for (auto _ : state)
    {
        from.port = port++;
        server.ProcessDatagramForTest(request.data(), uint32_t(request.size()), from);
    }
    server.Shutdown(0);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The cookie's keyed hash alone, twice: the current window, then the last.
static void OursCookieCheck(benchmark::State& state)
{
    uint8_t input[14], tag[16];
    uint64_t window = 1;
    for (auto _ : state)
    {
        CookieInput(0x7F000002u, uint16_t(window), window, input);
        ComputeSipHash128(kKey, input, sizeof input, tag);
        benchmark::DoNotOptimize(tag);
        CookieInput(0x7F000002u, uint16_t(window), window - 1, input);
        ComputeSipHash128(kKey, input, sizeof input, tag);
        benchmark::DoNotOptimize(tag);
        ++window;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

static void PeerHkdfCookieCheck(benchmark::State& state)
{
    uint8_t tag[16];
    uint64_t window = 1;
    const uint8_t salt[] = {'r', 'e', 't', 'u', 'r', 'n'};
    for (auto _ : state)
    {
        for (uint64_t age = 0; age < 2; ++age)
        {
            char info[80];
            std::snprintf(info, sizeof info, "gannet peer cookie %08x %u %llu", 0x7F000002u, unsigned(window & 0xFFFF),
                          static_cast<unsigned long long>(window - age));
            DeriveHkdfSha256(kKey, sizeof kKey, salt, sizeof salt, info, tag, sizeof tag);
            benchmark::DoNotOptimize(tag);
        }
        ++window;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

static void PeerHmacOneShotCookieCheck(benchmark::State& state)
{
    uint8_t input[14], tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    uint64_t window = 1;
    for (auto _ : state)
    {
        for (uint64_t age = 0; age < 2; ++age)
        {
            CookieInput(0x7F000002u, uint16_t(window), window - age, input);
            HMAC(EVP_sha256(), kKey, int(sizeof kKey), input, sizeof input, tag, &length);
            benchmark::DoNotOptimize(tag);
        }
        ++window;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(OursConnectRequestForeignCookie);
BENCHMARK(OursCookieCheck);
BENCHMARK(PeerHkdfCookieCheck);
BENCHMARK(PeerHmacOneShotCookieCheck);
