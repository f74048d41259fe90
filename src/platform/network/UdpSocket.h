#pragma once

#include "platform/network/DatagramSocket.h"

// A non-blocking UDP socket. A dual-stack socket (family 23) reaches IPv6
// endpoints and IPv4 ones through their IPv4-mapped addresses; an IPv4
// socket reaches IPv4 endpoints only.
class UdpSocket final : public DatagramSocket
{
public:
    UdpSocket() = default;
    // Wraps a socket of BindUdpSocket (owned unless -1) and makes it
    // non-blocking; when that fails (two lines) the handle is closed.
    explicit UdpSocket(int handle, int32_t family = 0);
    ~UdpSocket() override { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds to the address (0 = any local address, port 0 = any
    // port). 0 on success, else the Winsock error number (the socket stays closed).
    int Open(const NetAddress& bindAddress);
    // Binds through the socket layer: no host text gives a dual-stack socket
    // on every local address. 0, else a Winsock error number (logged there).
    int Bind(const char* hostText, uint16_t port);
    void Close();
    bool IsOpen() const { return m_Handle >= 0; }

    int SendTo(const void* data, uint32_t size, const NetAddress& to) override;
    // The same with the system's socket addresses of either family (at most 128 bytes).
    int SendToAddress(const void* data, uint32_t size, const void* address, int32_t length);
    int ReceiveFromAddress(void* buffer, uint32_t capacity, void* address, int32_t* length);
    bool EnableBroadcast();
    // 2 or 23 for a bound socket, 0 when unknown.
    int32_t Family() const { return m_Family; }
    int Handle() const { return m_Handle; }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override;
    bool Wait(int timeoutMs) override;
    bool WaitOrWake(int timeoutMs, const WakeSignal& wake) override;
    NetAddress GetBoundAddress() const override { return m_Bound; }
    int LastError() const override { return m_LastError; }

private:
    int m_Handle = -1;
    bool m_Owns = true;
    int32_t m_Family = 0;
    NetAddress m_Bound;
    int m_LastError = 0;
};
