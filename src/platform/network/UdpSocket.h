#pragma once

#include "platform/network/DatagramSocket.h"

// A non-blocking UDP socket over IPv4.
class UdpSocket final : public DatagramSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket() override { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens and binds to the address (0 = any local address, port 0 = any
    // port). 0 on success, else the Winsock error number (the socket stays closed).
    int Open(const NetAddress& bindAddress);
    void Close();
    bool IsOpen() const { return m_Handle >= 0; }

    int SendTo(const void* data, uint32_t size, const NetAddress& to) override;
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override;
    bool Wait(int timeoutMs) override;
    NetAddress GetBoundAddress() const override { return m_Bound; }
    int LastError() const override { return m_LastError; }

private:
    int m_Handle = -1;
    NetAddress m_Bound;
    int m_LastError = 0;
};
