// The WebSocket host's frame reader: pieces of random lengths for sessions in
// every state, polls with buffers of random sizes. No read past a piece, no
// message past the transport's largest, and once everything is polled both
// pools are back to zero.
#include "FuzzSupport.h"

#include "app/transport/TransportConnection.h"
#include "app/transport/WebSocketHost.h"

#include <vector>

namespace
{
constexpr uint32_t kFuzzSessionStates[] = {kStateFree, kStateConnectedUnreported, kStateConnected,
                                           kStateDisconnecting, kStateDisconnectedUnreported};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    layout.poolSizeA = 16;
    WebSocketHost host(layout);
    FUZZ_CHECK(host.PrepareSessions(nullptr, 0));
    uint16_t current = 1;
    std::vector<uint8_t> buffer(0x10000);
    size_t at = 0;
    while (at < size)
    {
        const uint8_t op = data[at++];
        switch (op % 3)
        {
        case 0:
            if (at + 2 > size)
                return 0;
            current = uint16_t(1 + data[at] % 4);
            host.Session(current).state.store(kFuzzSessionStates[data[at + 1] % 5]);
            at += 2;
            break;
        case 1:
        {
            // A piece as long as the next byte says (times the op's high bits), at most what is left.
            if (at >= size)
                return 0;
            size_t length = size_t(data[at++]) * (1u + (op >> 5));
            if (length > size - at)
                length = size - at;
            // Pieces are copied so that a read past one shows under the address checks.
            std::vector<uint8_t> piece(data + at, data + at + length);
            host.ReceivePiece(host.Session(current), piece.data(), uint32_t(piece.size()), (op & 0x10) != 0);
            at += length;
            break;
        }
        default:
        {
            uint16_t id = 0;
            uint8_t channel = 0;
            uint32_t received = 0;
            uint8_t error = 0;
            const uint32_t capacity = at < size ? data[at++] * 257u : 0u;
            if (host.PollEvent(&id, &channel, buffer.data(), capacity, &received, &error) == kEventDataReceived)
                FUZZ_CHECK(received < 0xfff8);
            break;
        }
        }
    }
    uint16_t id = 0;
    uint32_t received = 0;
    uint8_t error = 0;
    while (host.PollEvent(&id, nullptr, buffer.data(), uint32_t(buffer.size()), &received, &error) != kEventNone)
    {
    }
    FUZZ_CHECK(host.IncomingPool().Count() == 0);
    FUZZ_CHECK(host.OutgoingPool().Count() == 0);
    for (uint16_t s = 1; s <= 4; ++s)
        host.Session(s).state.store(kStateFree);
    return 0;
}
