#pragma once

#include "core/threads/Thread.h"
#include "network/peer/NetworkPeer.h"

#include <chrono>
#include <cstdint>
#include <thread>

// Takes the peer's messages until one whose first byte is id comes; false
// when none came within the seconds. Between polls the caller sleeps a
// millisecond, or, where the wait is timed (a round trip must not sleep),
// only yields, so that a network thread sharing its processor runs.
inline bool AwaitPeerId(NetworkPeer& peer, uint8_t id, double seconds, bool sleepBetween)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (Packet* packet = peer.Receive())
        {
            const bool found = packet->data[0] == id;
            peer.DeallocatePacket(packet);
            if (found)
                return true;
        }
        if (sleepBetween)
            SleepSeconds(0.001);
        else
            std::this_thread::yield();
    }
    return false;
}
