#pragma once

#include "platform/network/NetAddress.h"
#include "platform/network/WakeSignal.h"

#include <cstdint>

// One datagram endpoint. The UDP socket implements it; a test wrapper may sit
// in front of one (loss, reordering) without its user knowing. Sends and
// receives come from one thread at a time, but one thread may wait on the
// socket while another sends or receives.
class DatagramSocket
{
public:
    virtual ~DatagramSocket() = default;
    // Bytes sent, or -1 with the error number in LastError().
    virtual int SendTo(const void* data, uint32_t size, const NetAddress& to) = 0;
    // Bytes received (the sender in from), 0 when nothing is waiting, or -1 on
    // an error. A datagram longer than capacity is dropped and reported as -1
    // with kSocketMessageSize.
    virtual int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) = 0;
    // Waits up to timeoutMs (0: just looks) for a datagram; true when one waits.
    virtual bool Wait(int timeoutMs) = 0;
    // The same wait, also ended by wake (which stays signalled: the waiter
    // clears it). A socket that cannot watch both looks at the signal first.
    virtual bool WaitOrWake(int timeoutMs, const WakeSignal& wake)
    {
        (void)wake;
        return Wait(timeoutMs);
    }
    // The bound address (the port the system chose when 0 was asked for).
    virtual NetAddress GetBoundAddress() const = 0;
    virtual int LastError() const = 0;
};
