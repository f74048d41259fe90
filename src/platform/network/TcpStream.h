#pragma once

#include "platform/network/NetAddress.h"

#include <cstdint>

// A non-blocking TCP client stream: the connect is started and then asked
// about, and reads take only what has arrived, so a caller on the main thread
// never waits on the network.
class TcpStream
{
public:
    TcpStream() = default;
    ~TcpStream() { Close(); }
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Starts connecting; false when no socket could be made (the stream stays closed).
    bool BeginConnect(const NetAddress& to);
    // Takes over a connected socket (from TcpListener::Accept).
    void Adopt(int handle);
    // 1 connected, 0 still connecting, -1 refused or failed (the stream is closed then).
    int PollConnected();
    // Bytes taken (maybe fewer than asked), 0 when the send buffer is full, -1 on a broken stream.
    int Send(const void* data, uint32_t size);
    // Bytes read, 0 when nothing has arrived, -1 when the peer closed or the stream broke.
    int Receive(void* buffer, uint32_t capacity);
    void Close();
    bool IsOpen() const { return m_Handle >= 0; }
    bool IsConnected() const { return m_Connected; }

private:
    int m_Handle = -1;
    bool m_Connected = false;
};

// A non-blocking listening TCP socket (the tests' device servers).
class TcpListener
{
public:
    TcpListener() = default;
    ~TcpListener() { Close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on the address (port 0: any free port); false on failure.
    bool Listen(const NetAddress& at);
    // The port actually bound; 0 when closed.
    uint16_t Port() const { return m_Port; }
    // A connected socket handle for TcpStream::Adopt, or -1 when none waits.
    int Accept();
    void Close();

private:
    int m_Handle = -1;
    uint16_t m_Port = 0;
};
