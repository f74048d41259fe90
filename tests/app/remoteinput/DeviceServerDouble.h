/*
 * Plays the server end of a VRPN connection on the caller's thread, so a test decides when bytes
 * move. Connections are accepted and greeted in Pump, while the Send methods write straight to the
 * clients accepted so far; a message sent before the first Pump therefore reaches nobody. Payloads
 * are put together in big-endian order and then framed by WriteVrpnMessage. Once Silence is called
 * both paths stay closed, since nothing here clears the flag.
 */
#pragma once

#include "app/remoteinput/VrpnClient.h"
#include "platform/network/TcpStream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A device server on a loopback port that speaks the client's subset: it
// names one device (sender 5) and the three message types (7 analog, 8
// button, 9 tracker) to every client that connects, and sends device
// messages to all of them.
class DeviceServerDouble
{
public:
    static constexpr int32_t kSender = 5;
    static constexpr int32_t kAnalogType = 7;
    static constexpr int32_t kButtonType = 8;
    static constexpr int32_t kTrackerType = 9;

    // Port 0 lets the system pick a free port, so several doubles can run side by side; Port()
    // reports the one chosen.
    explicit DeviceServerDouble(const char* device) : m_Device(device) { m_Listener.Listen(MakeLoopbackAddress(0)); }

    uint16_t Port() const { return m_Listener.Port(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
    size_t ClientCount() const { return m_Clients.size(); }
    // Stops answering: the listener closes and no message goes out any more.
    void Silence() { m_Silent = true; }

    // Takes waiting clients and drains what they sent.
    void Pump()
    {
        if (m_Silent)
            return;
        // Handles are taken until Accept returns a negative one, so clients that arrived together
        // are greeted in the same Pump.
        for (int handle; (handle = m_Listener.Accept()) >= 0;)
        {
            auto client = std::make_unique<TcpStream>();
            client->Adopt(handle);
            // The cookie block is zero wherever the copied constant does not reach. Cookie and
            // descriptions go out in one Send, before the client joins m_Clients, so the ids are
            // on the wire ahead of the first device message.
            std::vector<uint8_t> hello(kVrpnCookieSize, 0);
            std::memcpy(hello.data(), kVrpnCookie, sizeof kVrpnCookie);
            Append(hello, kVrpnSenderDescription, kSender, m_Device.c_str());
            Append(hello, kVrpnTypeDescription, kAnalogType, kVrpnAnalogMessage);
            Append(hello, kVrpnTypeDescription, kButtonType, kVrpnButtonMessage);
            Append(hello, kVrpnTypeDescription, kTrackerType, kVrpnTrackerMessage);
            client->Send(hello.data(), uint32_t(hello.size()));
            m_Clients.push_back(std::move(client));
        }
        uint8_t sink[1024];
        for (auto& client : m_Clients)
            while (client->Receive(sink, sizeof sink) > 0)
            {
            }
    }

    // The count is not tied to values.size(): a test may announce 3 channels and send 2, or pass
    // NaN or -1. It travels as a double, like the channels.
    void SendAnalog(const std::vector<double>& values, double count)
    {
        std::vector<uint8_t> payload;
        PutDouble(payload, count);
        for (double v : values)
            PutDouble(payload, v);
        SendToAll(kAnalogType, payload);
    }
    void SendButton(int32_t button, int32_t state)
    {
        std::vector<uint8_t> payload;
        PutWord(payload, uint32_t(button));
        PutWord(payload, uint32_t(state));
        SendToAll(kButtonType, payload);
    }
    void SendTracker(int32_t sensor, const double (&position)[3], const double (&rotation)[4])
    {
        std::vector<uint8_t> payload;
        PutWord(payload, uint32_t(sensor));
        // This word brings the doubles to offset 8; the payload is then 8 + 7 * 8 = 64 bytes.
        PutWord(payload, 0);
        for (double v : position)
            PutDouble(payload, v);
        for (double v : rotation)
            PutDouble(payload, v);
        SendToAll(kTrackerType, payload);
    }

    static void PutWord(std::vector<uint8_t>& out, uint32_t value)
    {
        // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(value >> shift));
    }
    static void PutDouble(std::vector<uint8_t>& out, double value)
    {
        // The bit pattern is copied, not converted, and its high word goes first: 1.0 becomes 3F
        // F0 and six zero bytes.
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        PutWord(out, uint32_t(bits >> 32));
        PutWord(out, uint32_t(bits));
    }

private:
    static void Append(std::vector<uint8_t>& out, int32_t kind, int32_t id, const char* name)
    {
        uint8_t message[512];
        const uint32_t size = WriteVrpnDescription(message, sizeof message, kind, id, name);
        out.insert(out.end(), message, message + size);
    }
    void SendToAll(int32_t type, const std::vector<uint8_t>& payload)
    {
        if (m_Silent)
            return;
        uint8_t message[kVrpnMaxMessageSize];
        const uint32_t size =
            WriteVrpnMessage(message, sizeof message, kSender, type, payload.data(), uint32_t(payload.size()));
        for (auto& client : m_Clients)
            client->Send(message, size);
    }

    std::string m_Device;
    TcpListener m_Listener;
    std::vector<std::unique_ptr<TcpStream>> m_Clients;
    bool m_Silent = false;
};
