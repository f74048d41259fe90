#pragma once

#include <cstdint>

// One ICMP echo request and its answer: an ICMP datagram socket where the
// system lets unprivileged users ping, else a raw ICMP socket.
enum class IcmpEchoResult : int32_t
{
    Answered = 0,
    // Neither kind of ICMP socket can be opened (no permission).
    Unavailable = 1,
    // The request could not be sent (no route, say).
    SendFailed = 2,
    // No answer within the time-out.
    NoAnswer = 3,
};

// addressNetworkOrder is the IPv4 address as sockets keep it. On an answer,
// roundTripMs holds the time from sending to the answer.
IcmpEchoResult SendIcmpEcho(uint32_t addressNetworkOrder, const uint8_t* payload, uint32_t size, uint32_t timeoutMs,
                            uint32_t& roundTripMs, int& errorCode);
